// The door runs' options: one table (name, help, parser) that the platform
// start reads for the command line, the QFBBS_* environment variables and
// --help.
#pragma once

#include <span>

#include "runtime/option_table.h"

struct DoorOptions {
  // DOSBox's speed for DOS doors: cycles=fixed N. The default keeps a door
  // that polls the UART for a key under a tenth of one core.
  int dosCycles = 3000;
};

// The options in force (set at platform start).
const DoorOptions& CurrentDoorOptions();
void SetDoorOptions(const DoorOptions& options);

// "dos-cycles".
std::span<const Option<DoorOptions>> DoorOptionTable();
