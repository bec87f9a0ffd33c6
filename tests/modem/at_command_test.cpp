// The AT line editor and tokenizer on their own: what a line is split into,
// and how typed bytes become a line.
#include "modem/at_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tokens written back as text: prefix, letter, number when given, and "!"
// for a prefix without its letter.
std::string Show(const std::vector<AtToken>& tokens) {
  std::string s;
  for (const AtToken& t : tokens) {
    if (!s.empty()) s += ' ';
    if (t.prefix) s += t.prefix;
    s += t.letter ? std::string(1, t.letter) : "!";
    if (t.hasNumber) s += std::to_string(t.number);
  }
  return s;
}

TEST(AtTokenizer, SplitsALineIntoCommands) {
  const struct {
    const char* line;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"E0V1Q0", "E0 V1 Q0"},
      {"M", "M"},
      {"S0=0M1H0", "S0 =0 M1 H0"},
      // "?" takes no number: a digit after it is a command of its own.
      {"S7?", "S7 ?"},
      {"S9=7?", "S9 =7 ?"},
      {"S7?5", "S7 ? 5"},
      {"S7=", "S7 ="},
      {"&C1&D2&K3\\N3%C0&W", "&C1 &D2 &K3 \\N3 %C0 &W"},
      // A prefix needs a letter: what follows it is not looked at.
      {"E1&", "E1 &!"},
      {"E1\\3V1", "E1 \\!"},
      {"&=5", "&!"},
      // D takes the rest of the line, whatever it holds.
      {"E0DT555&1234", "E0 D"},
      // Numbers stop at 9999; other characters are commands too (the
      // modem refuses them).
      {"S123456", "S9999"},
      {"X007", "X7"},
      {"!3K", "!3 K"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(TokenizeAtCommand(c.line)), c.tokens) << "line \"" << c.line << "\"";
}

// Bytes typed through the editor: what it hands over, and when.
std::string Feed(AtLineEditor& editor, const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    switch (editor.Byte(uint8_t(c), '\r', 8)) {
      case AtLineEditor::Outcome::Execute:
        out += "[" + editor.Line() + "]";
        break;
      case AtLineEditor::Outcome::TooLong:
        out += "[too long]";
        break;
      case AtLineEditor::Outcome::None:
        break;
    }
  }
  return out;
}

TEST(AtLineEditor, TurnsTypedBytesIntoLines) {
  const struct {
    const char* typed;
    const char* lines;
  } cases[] = {
      {"ATe0 v1\r", "[E0V1]"},
      {"at\r", "[]"},
      {"xyzAAT1\r", "[1]"},
      {"A T1\r", ""},
      {"ATX9\x08" "4\r", "[X4]"},
      {"AT\x08\x08" "1\r", "[1]"},
      {"ATI0\rA/", "[I0][I0]"},
      {"A/", "[]"},
      {"ATI\x7f\x01" "0\r", "[I0]"},
      {"AT01234567890123456789012345678901234567890\rA/", "[too long][]"},
      {"ATI4\rAT0123456789012345678901234567890123456789\r", "[I4][0123456789012345678901234567890123456789]"},
  };
  for (const auto& c : cases) {
    AtLineEditor editor;
    EXPECT_EQ(Feed(editor, c.typed), c.lines) << "typed \"" << c.typed << "\"";
  }
}

TEST(AtLineEditor, ResetDropsAHalfTypedLine) {
  AtLineEditor editor;
  EXPECT_EQ(Feed(editor, "ATI0\rATE"), "[I0]");
  editor.Reset();
  EXPECT_EQ(Feed(editor, "1\rA/"), "[I0]");
}

}  // namespace
