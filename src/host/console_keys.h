// Keys from a terminal turned into PC keyboard codes, shared by the console
// backends: an ordinary key is its character code, an extended key is 0 and
// its scan code (F1-F10 3Bh-44h, F11 85h, F12 86h, the cursor block 47h-53h).
//
// The decoder takes the terminal's bytes (UTF-8 text, xterm and Linux console
// escape sequences) or keys a terminal library already named, and appends the
// PC codes to a string. Enter is 13 whether the terminal sends CR, LF or
// CR LF; Backspace (8 or 127) is 8; an Escape with no sequence after it in the
// same read is 27. A non-ASCII character becomes its code page 437 byte, or is
// dropped when the character set has none.
#pragma once

#include <cstdint>
#include <string>

enum class NamedKey : uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ShiftF1, ShiftF2, ShiftF3, ShiftF4, ShiftF5, ShiftF6, ShiftF7, ShiftF8, ShiftF9, ShiftF10,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  Enter, Backspace, Escape,
};

// The PC scan code of an extended key (0 for Enter, Backspace, Escape).
uint8_t PcScanCode(NamedKey k);

class KeyDecoder {
 public:
  // One byte as read from the terminal.
  void Feed(uint8_t byte, std::string& out);
  void Feed(const void* data, size_t n, std::string& out);
  // A key the terminal library decoded itself.
  void FeedNamed(NamedKey k, std::string& out);
  // The read is over: an Escape still waiting for its sequence is a key.
  void EndOfRead(std::string& out);

 private:
  enum class State : uint8_t { Text, Esc, Csi, Ss3, LinuxF };
  void FeedText(uint8_t byte, std::string& out);
  void EndSequence(uint8_t final, std::string& out);

  State state_ = State::Text;
  std::string params_;      // parameter bytes of a CSI sequence
  bool afterCr_ = false;    // the last key was a CR: an LF right after it is the same Enter
  char32_t utf8Code_ = 0;   // code point being assembled
  int utf8Left_ = 0;        // continuation bytes still expected
  std::string utf8Raw_;     // its bytes so far, given back raw if it proves invalid
};
