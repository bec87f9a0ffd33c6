// AT command lines as the modem reads them from the port: the line typed
// after "AT" (or "A/" to run the last one again), and the commands in it.
//
// A command is an optional prefix (&, \ or %), a letter and the digits of
// its number; "=" with a number sets the S register last named and "?"
// shows it ("S7=30", "S7?", "S9=7?"). D takes the rest of the line (the
// number to dial). What a command means is the modem's; these know none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AtToken {
  char prefix = 0;  // 0, '&', '\\' or '%'
  // The command letter, '=' or '?'; 0 for a prefix with no letter after it,
  // which makes the rest of the line an error.
  char letter = 0;
  bool hasNumber = false;
  int number = 0;  // 0 without digits; held at 9999
  bool operator==(const AtToken&) const = default;
};

// The commands of a line (as typed after "AT", in upper case), in order; a
// malformed one is the last.
std::vector<AtToken> TokenizeAtCommand(std::string_view line);

// The command line being typed: bytes from the port in command mode, each
// already echoed or not as E says.
class AtLineEditor {
 public:
  enum class Outcome { None, Execute, TooLong };

  // Longest command after "AT"; a longer line is an error.
  static constexpr size_t kMaxCommand = 40;

  // One byte; cr ends the line (S3), bs erases (S5). Execute: Line() holds
  // the line to run (a new one, or the last again for "A/").
  Outcome Byte(uint8_t b, uint8_t cr, uint8_t bs);
  const std::string& Line() const { return last_; }
  // Wait for "AT" again.
  void Reset() { state_ = kWaitA; }

 private:
  enum State { kWaitA, kAfterA, kInLine };
  State state_ = kWaitA;
  std::string typed_;
  bool overflow_ = false;
  std::string last_;  // the last line run, for A/
};
