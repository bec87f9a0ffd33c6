// Program run: start a program file from the current directory with a
// command-line text, wait until it ends, and report whether it started.
//
// The name is taken as it is, in the current directory (no search path, no
// shell); the command-line text is split on blanks into arguments. The
// result is a DOS-style error code: 0 the program ran (its own exit code is
// not looked at), 2 file not found, 5 access denied, 8 not enough memory,
// 11 bad format.
//
// Where the program's terminal comes from:
//   - while a call is up on the modem and the board has closed the UART
//     (a door run), the child gets a pseudo-terminal joined to the caller's
//     line in both directions; a caller who hangs up hangs up the pty;
//   - otherwise (maintenance, a local door) it gets the SysOp's terminal;
//     the console is suspended for the run and redrawn after it.
// During the run the machine goes on: interrupts are delivered, the UART
// keeps receiving into the board's ring if its handler is installed.
#pragma once

#include "runtime/pstring.h"

int RunProgram(const PString& name, const PString& commandLine);

// The platform installs the program runner at start (the door runners);
// with none installed every program is one that cannot be started (2).
using ProgramRunner = int (*)(const PString& name, const PString& commandLine);
void SetProgramRunner(ProgramRunner runner);

