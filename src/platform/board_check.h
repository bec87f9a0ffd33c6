// qfbbs --check: the board's files (CheckBoardFiles) and the door programs
// the board runs, each problem with one line of what to do, in the current
// directory; nothing is started or changed.
#pragma once

#include <string>
#include <vector>

// A problem found beside the data files' contents and what the SysOp does about it.
struct CheckFinding {
  std::string problem, todo;
};
struct DoorCheckReport {
  std::vector<CheckFinding> problems;  // the board needs the program
  std::vector<std::string> notes;     // a program needed only with /C
};

// The door programs: present, readable, and either a native program with
// its execute permission or a DOS program with dosbox installed.
DoorCheckReport CheckDoorPrograms();
// The directory and the data files there, as this user may use them: a
// board started as another user (root, say) leaves files the service's
// user cannot write.
std::vector<CheckFinding> CheckFileAccess();
// Print the whole check; exit code 0 when there is a board and no problem
// was found, 1 otherwise (no board in the directory included).
int RunBoardCheck();
