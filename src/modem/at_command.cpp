// The AT command line editor and tokenizer.
#include "modem/at_command.h"

#include <cctype>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// One pass from left to right: each letter takes the digits right after it, so "S7=30" gives S
// with 7, then = with 30.
std::vector<AtToken> TokenizeAtCommand(std::string_view line) {
  std::vector<AtToken> tokens;
  size_t i = 0;
  while (i < line.size()) {
    AtToken t;
    char c = line[i++];
    if (c == '&' || c == '\\' || c == '%') {
      t.prefix = c;
      if (i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) {
        tokens.push_back(t);
        break;
      }
      c = line[i++];
    }
    t.letter = c;
    // Only a bare D ends the scan; "&D2" has a prefix and goes on to read its 2.
    if (t.prefix == 0 && c == 'D') {
      tokens.push_back(t);
      break;
    }
    if (t.prefix != 0 || c != '?') {
      while (i < line.size() && IsDigit(line[i])) {
        t.hasNumber = true;
        t.number = t.number * 10 + (line[i] - '0');
        // Clamping at each digit keeps the product within 99999, so a long run of digits cannot
        // overflow.
        if (t.number > 9999) t.number = 9999;
        ++i;
      }
    }
    tokens.push_back(t);
  }
  return tokens;
}

AtLineEditor::Outcome AtLineEditor::Byte(uint8_t b, uint8_t cr, uint8_t bs) {
  switch (state_) {
    case kWaitA:
      if (b == 'A' || b == 'a') state_ = kAfterA;
      return Outcome::None;
    case kAfterA:
      if (b == 'T' || b == 't') {
        state_ = kInLine;
        typed_.clear();
        overflow_ = false;
      } else if (b == '/') {
        state_ = kWaitA;
        return Outcome::Execute;
      } else if (b != 'A' && b != 'a') {
        state_ = kWaitA;
      }
      return Outcome::None;
    case kInLine:
      break;
  }
  if (b == cr) {
    state_ = kWaitA;
    // last_ is left alone here, so "A/" still repeats the line before.
    if (overflow_) return Outcome::TooLong;
    last_ = typed_;
    return Outcome::Execute;
  }
  if (b == bs) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (b > ' ' && b < 127) {
    if (typed_.size() >= kMaxCommand) {
      // Erasing does not clear this: after a 41st character the line ends as TooLong.
      overflow_ = true;
    } else {
      typed_.push_back(char(std::toupper(b)));
    }
  }
  return Outcome::None;
}
