// The door runs' option table, and the options in force.
#include "doors/door_options.h"

namespace {

// Keeps the one set of options in force and the table that describes them; the parser writes into
// whichever DoorOptions it is handed, so the set in force changes only through SetDoorOptions.
DoorOptions current;

bool SetDosCycles(std::string_view value, DoorOptions& o, std::string& error) {
  if (ParseIntIn(value, 200, 1000000, o.dosCycles)) return true;
  error = "--dos-cycles wants a number from 200 to 1000000";
  return false;
}

const Option<DoorOptions> kTable[] = {
    {"dos-cycles",
     "  --dos-cycles=N          DOSBox's speed for DOS doors, fixed N cycles a\n"
     "                          millisecond (default 3000; heavier doors want more)\n",
     SetDosCycles},
};

}  // namespace

const DoorOptions& CurrentDoorOptions() { return current; }
void SetDoorOptions(const DoorOptions& options) { current = options; }

// The span refers to the static table and stays valid.
std::span<const Option<DoorOptions>> DoorOptionTable() { return kTable; }
