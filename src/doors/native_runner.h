// Door run of a native program (an ELF file or a script): a child process
// with the caller's line as its pseudo-terminal, or the SysOp's terminal.
#pragma once

#include "runtime/pstring.h"

class DoorLine;

// The runner RunProgram uses (see runtime/program.h for its contract).
int RunNativeProgram(const PString& name, const PString& commandLine);
// The caller's line doors are joined to (the modem; null for none).
void SetDoorLine(DoorLine* line);
