// Native door runner: a program file the host runs itself (an ELF file or
// a script) as a child process. On the caller's line it gets a
// pseudo-terminal joined to the line, in the mode a login terminal has
// (line editing and echo, CR to NL in, NL to CR LF out, 80 x 25,
// TERM=ansi); a door that wants the raw line sets it itself. Otherwise it
// gets the SysOp's terminal, and the console is redrawn after it.
#pragma once

#include "doors/door_run.h"

class NativeRunner : public DoorRunner {
 public:
  int Run(const DoorRun& run) override;
};
