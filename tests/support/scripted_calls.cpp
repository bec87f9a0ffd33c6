// Scripted callers' common steps.
#include "support/scripted_calls.h"

#include <string>

// Only queues steps; the line plays them later on the virtual clock, so the prompts must stand
// here in the order the board shows them.
void ScriptedLogOn(ScriptedLine& line, const char* first, const char* last, bool ansi) {
  line.Sees("ANSI graphics?[Y/N]: ", 60).Keys(ansi ? "Y\r" : "N\r");
  line.Sees("Newspaper?").Sees(": ").Keys("N\r");
  line.Sees("FIRST").Sees(" name: ").Keys(std::string(first) + "\r");
  line.Sees("LAST").Sees(" name : ").Keys(std::string(last) + "\r");
  line.Sees("[Y/N]").Sees(": ").Keys("Y\r");
}

void ScriptedRegisterAnnLee(ScriptedLine& line) {
  ScriptedLogOn(line, "ann", "lee");
  // Follows the log-on's steps, since both functions append to the same script.
  line.Sees("Password             : ").Keys("Pw\r");
  line.Sees("Phone                : ").Keys("555-0199\r");
  line.Sees("City                 : ").Keys("Dallas\r");
  line.Sees("State abbreviation   : ").Keys("TX\r");
}
