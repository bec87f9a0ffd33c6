// The PC's option table.
#include "pc/pc_options.h"

namespace {

// Text goes into error only when ParseFlag refuses the value; on success error stays as it was.
bool SetPace(std::string_view value, PcOptions& o, std::string& error) {
  if (ParseFlag(value, o.pace)) return true;
  error = "--pace wants no value, 1 or 0";
  return false;
}

// The match is exact and case-sensitive, so "TTY", "auto" and an empty value are refused and leave
// o.console as it was; Auto is never set here, it is only the default in PcOptions.
bool SetConsole(std::string_view value, PcOptions& o, std::string& error) {
  if (value == "tty") {
    o.console = ConsoleChoice::Tty;
  } else if (value == "plain") {
    o.console = ConsoleChoice::Plain;
  } else {
    error = "--console takes tty or plain";
    return false;
  }
  return true;
}

const Option<PcOptions> kTable[] = {
    {"console",
     "  --console=tty|plain     draw the 80x25 screen on the terminal, or write\n"
     "                          the console's text to standard output (default:\n"
     "                          tty when standard input and output are a terminal)\n",
     SetConsole},
    {"pace",
     "  --pace                  pace the line at the connect speed, ten bit times\n"
     "                          a byte, both ways, as a real modem line (what\n"
     "                          callers type always reaches the board at that pace)\n",
     SetPace},
};

}  // namespace

// The span views the static table without copying it, so it stays valid after the call.
std::span<const Option<PcOptions>> PcOptionTable() { return kTable; }
