// Scripted callers' common steps on a ScriptedLine, typed at a person's
// pace (each prompt looked for in two parts, which colour sequences may
// separate).
#pragma once

#include "support/scripted_line.h"

// The log-on up to the search for the caller.
void ScriptedLogOn(ScriptedLine& line, const char* first, const char* last, bool ansi = false);
// A new caller, ANN LEE of Dallas, logs on and registers; the menu follows.
void ScriptedRegisterAnnLee(ScriptedLine& line);
