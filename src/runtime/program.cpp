// Program run as the board calls it; the door runners behind it are the platform's.
#include "runtime/program.h"

namespace {
ProgramRunner runner = nullptr;
}

void SetProgramRunner(ProgramRunner r) { runner = r; }

int RunProgram(const PString& name, const PString& commandLine) {
  return runner ? runner(name, commandLine) : 2;
}
