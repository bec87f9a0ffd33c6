// Door runs: "run this program for this call". RunDoorProgram is the
// program run the board calls (runtime/program.h): it looks at the file,
// picks the runner by the file's content (program_kind.h) and hands it the
// run: the program, the board's command line unchanged, the caller's line
// when the run is on it, and the run's limits.
//
// Limits, for a run on the caller's line: the run ends at the caller's
// minutes (DORINFO1.DEF, line 12) plus five; a door whose caller hung up
// gets 30 s to notice. Then it is asked to stop (SIGTERM) and killed 5 s
// later, so the line is free for the next caller within those bounds.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/pstring.h"

class DoorLine;

struct DoorLimits {
  int64_t minuteUs = 60LL * 1000000;        // the caller's minutes count in these
  int64_t extraUs = 5LL * 60 * 1000000;     // after the caller's minutes
  int64_t hangUpGraceUs = 30LL * 1000000;   // after the caller hung up
  int64_t killGraceUs = 5LL * 1000000;      // after SIGTERM
  int64_t defaultMinutes = 60;              // without a readable DORINFO1.DEF
};

struct DoorRun {
  std::string file;       // the program file, in the current directory
  PString commandLine;    // the board's, unchanged
  DoorLine* line;         // the caller's line; null: the SysOp's terminal
  int64_t runLimitUs;     // the run is ended this long after its start
  DoorLimits limits;
};

// A way of running a door: the result is the program run's DOS-style error
// code (0 the program ran; 2 not found, 5 access denied, 8 not enough
// memory, 11 bad format).
class DoorRunner {
 public:
  virtual ~DoorRunner() = default;
  virtual int Run(const DoorRun& run) = 0;
};

// The program run the platform installs.
int RunDoorProgram(const PString& name, const PString& commandLine);
// The caller's line doors are joined to (the modem; null for none).
void SetDoorLine(DoorLine* line);
// Tests: shorter limits.
void SetDoorLimits(const DoorLimits& limits);

// What a door run takes from DORINFO1.DEF in the current directory: the
// COM port of line 4 (0 when it is missing or not COM1 to COM4), the
// caller's names of lines 7 and 8 ("FIRST LAST"; "" when missing) and his
// minutes of line 12 (-1 when missing).
struct DorinfoFacts {
  int com = 0;
  std::string caller;
  int minutes = -1;
};
DorinfoFacts ReadDorinfoFacts();

// A console message of a door run ("\xfe " and the text), also logged.
void DoorConsoleMessage(const std::string& text);

// DOS-style error code for an errno.
int DosErrorOf(int err);
