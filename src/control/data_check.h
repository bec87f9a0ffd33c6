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
// The record files' checks alone (USERS.QFD, CONFIG.QFD, MAINT.QFD and
// MESSAGE.QFD with the lines it points to), as the start runs them.
DataCheckReport CheckRecordFiles();
// At start: each problem of the record files as a console message and a
// line of the caller log; the board starts all the same.
void ReportDamagedFiles();
