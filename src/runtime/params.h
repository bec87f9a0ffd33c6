// The board's own command line: what the platform leaves of the process's
// arguments once it has taken its own options.
#pragma once

#include "runtime/pstring.h"

int ParamCount();
PString ParamStr(int i);
// Set the board's command line (the platform at start; tests).
void SetParams(int argc, const char* const* argv);
