// qfbbs --check: the board's files (CheckBoardFiles) and the door programs
// the board runs, each problem with one line of what to do, in the current
// directory; nothing is started or changed.
#pragma once

#include <string>
#include <vector>

// A problem with a door program and what the SysOp does about it.
struct DoorFinding {
  std::string problem, todo;
};
struct DoorCheckReport {
  std::vector<DoorFinding> problems;  // the board needs the program
  std::vector<std::string> notes;     // a program needed only with /C
};

// The door programs: present, readable, and either a native program with
// its execute permission or a DOS program with dosbox installed.
DoorCheckReport CheckDoorPrograms();
// Print the whole check; exit code 0 when no problem was found.
int RunBoardCheck();
