// A check of the board's files for the SysOp: reads the data files in the
// current directory and says, in plain words, what is wrong with them.
#pragma once

#include <string>
#include <vector>

struct DataCheckReport {
  std::vector<std::string> problems;  // damage: the board may misread these
  std::vector<std::string> notes;     // harmless leftovers (e.g. lines of an interrupted save)
};

DataCheckReport CheckBoardFiles();
