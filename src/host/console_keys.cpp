// Terminal bytes to PC keyboard codes.
#include "host/console_keys.h"

#include <cstdlib>

#include "host/cp437.h"

namespace {

constexpr uint8_t kScan[] = {
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86,  // F1-F12
    0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D,              // Shift F1-F10
    0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53,              // cursor block
    0, 0, 0,                                                                 // Enter, BS, Esc
};
static_assert(sizeof(kScan) == size_t(NamedKey::Escape) + 1);

NamedKey Nth(NamedKey first, int i) { return NamedKey(int(first) + i); }

// ESC [ n ~ : the number's key, false for an unknown number.
bool TildeKey(int n, NamedKey& k) {
  switch (n) {
    case 1: case 7: k = NamedKey::Home; return true;
    case 2: k = NamedKey::Insert; return true;
    case 3: k = NamedKey::Delete; return true;
    case 4: case 8: k = NamedKey::End; return true;
    case 5: k = NamedKey::PageUp; return true;
    case 6: k = NamedKey::PageDown; return true;
    case 11: case 12: case 13: case 14: case 15: k = Nth(NamedKey::F1, n - 11); return true;
    case 17: case 18: case 19: case 20: case 21: k = Nth(NamedKey::F6, n - 17); return true;
    case 23: case 24: k = Nth(NamedKey::F11, n - 23); return true;
    default: return false;
  }
}

// ESC [ x or ESC O x with a letter x.
bool LetterKey(uint8_t c, NamedKey& k) {
  switch (c) {
    case 'A': k = NamedKey::Up; return true;
    case 'B': k = NamedKey::Down; return true;
    case 'C': k = NamedKey::Right; return true;
    case 'D': k = NamedKey::Left; return true;
    case 'H': k = NamedKey::Home; return true;
    case 'F': k = NamedKey::End; return true;
    case 'P': case 'Q': case 'R': case 'S': k = Nth(NamedKey::F1, c - 'P'); return true;
    case 'M': k = NamedKey::Enter; return true;  // keypad Enter in application mode
    default: return false;
  }
}

}  // namespace

uint8_t PcScanCode(NamedKey k) { return kScan[size_t(k)]; }

void KeyDecoder::FeedNamed(NamedKey k, std::string& out) {
  afterCr_ = false;
  switch (k) {
    case NamedKey::Enter: out += char(13); break;
    case NamedKey::Backspace: out += char(8); break;
    case NamedKey::Escape: out += char(27); break;
    default:
      out += char(0);
      out += char(PcScanCode(k));
  }
}

void KeyDecoder::Feed(const void* data, size_t n, std::string& out) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) Feed(p[i], out);
}

void KeyDecoder::Feed(uint8_t b, std::string& out) {
  switch (state_) {
    case State::Text:
      if (b == 27 && utf8Left_ == 0) {
        state_ = State::Esc;
        afterCr_ = false;
      } else {
        FeedText(b, out);
      }
      return;
    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else {
        // Not a sequence: the Escape was a key of its own (or Alt with a key).
        state_ = State::Text;
        out += char(27);
        Feed(b, out);
      }
      return;
    case State::Csi:
      if (b == '[' && params_.empty()) {
        state_ = State::LinuxF;  // Linux console: ESC [ [ A..E are F1-F5
      } else if (b >= 0x20 && b <= 0x3F) {
        if (params_.size() < 16) params_ += char(b);
      } else {
        EndSequence(b, out);
      }
      return;
    case State::Ss3:
    case State::LinuxF:
      EndSequence(b, out);
      return;
  }
}

void KeyDecoder::EndSequence(uint8_t final, std::string& out) {
  State was = state_;
  state_ = State::Text;
  NamedKey k;
  bool known = false;
  if (was == State::LinuxF) {
    if (final >= 'A' && final <= 'E') {
      k = Nth(NamedKey::F1, final - 'A');
      known = true;
    }
  } else if (was == State::Csi && final == '~') {
    known = TildeKey(std::atoi(params_.c_str()), k);
  } else {
    known = LetterKey(final, k);
  }
  // An unknown sequence is dropped whole rather than typed as text.
  if (known) FeedNamed(k, out);
}

void KeyDecoder::FeedText(uint8_t b, std::string& out) {
  if (utf8Left_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8Code_ = (utf8Code_ << 6) | (b & 0x3F);
      utf8Raw_ += char(b);
      if (--utf8Left_ == 0) {
        int pc = UnicodeToCp437(utf8Code_);
        if (pc >= 0) out += char(pc);
        utf8Raw_.clear();
      }
      return;
    }
    // Not UTF-8 after all: the bytes were meant as the PC's own.
    out += utf8Raw_;
    utf8Raw_.clear();
    utf8Left_ = 0;
  }
  bool wasCr = afterCr_;
  afterCr_ = false;
  if (b >= 0xC2 && b <= 0xF4) {
    utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    utf8Code_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
    utf8Raw_.assign(1, char(b));
    return;
  }
  switch (b) {
    case 13:
      afterCr_ = true;
      out += char(13);
      return;
    case 10:
      if (!wasCr) out += char(13);
      return;
    case 127:
      out += char(8);
      return;
    case 0:
      return;  // a NUL would read as the start of an extended key
    default:
      out += char(b);
  }
}

void KeyDecoder::EndOfRead(std::string& out) {
  if (state_ == State::Esc) {
    state_ = State::Text;
    out += char(27);
  }
}
