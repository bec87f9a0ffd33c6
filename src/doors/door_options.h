// The door runs' options, as the platform start reads them (--name=value
// arguments or QFBBS_* environment variables).
#pragma once

#include <string>
#include <string_view>

struct DoorOptions {
  // DOSBox's speed for DOS doors: cycles=fixed N. The default keeps a door
  // that polls the UART for a key under a tenth of one core.
  int dosCycles = 3000;
};

// The options in force (set at platform start).
const DoorOptions& CurrentDoorOptions();
void SetDoorOptions(const DoorOptions& options);

enum class DoorOptionResult { NotDoor, Ok, Bad };
// One option by name without the dashes ("dos-cycles").
DoorOptionResult DoorSetOption(std::string_view name, std::string_view value, DoorOptions& options,
                               std::string& error);
// Lines for --help.
const char* DoorOptionsHelp();
