// Parsing of the door runs' options.
#include "doors/door_options.h"

#include <charconv>

namespace {
// Holds the one set of options in force and parses a single option into a set the caller supplies;
// a parsed value takes effect only once that set goes through SetDoorOptions.
DoorOptions current;
}

const DoorOptions& CurrentDoorOptions() { return current; }
void SetDoorOptions(const DoorOptions& options) { current = options; }

DoorOptionResult DoorSetOption(std::string_view name, std::string_view value, DoorOptions& options,
                               std::string& error) {
  if (name != "dos-cycles") return DoorOptionResult::NotDoor;
  int n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The whole value must be a number: "3000x" stops the parse before the x and is refused, as is
  // 199. On Bad the options keep their old value.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 200 || n > 1000000) {
    error = "--dos-cycles wants a number from 200 to 1000000";
    return DoorOptionResult::Bad;
  }
  options.dosCycles = n;
  return DoorOptionResult::Ok;
}

const char* DoorOptionsHelp() {
  return "  --dos-cycles=N          DOSBox's speed for DOS doors, fixed N cycles a\n"
         "                          millisecond (default 3000; heavier doors want more)\n";
}
