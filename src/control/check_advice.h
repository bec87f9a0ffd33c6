// What the file checker tells the SysOp beyond the damage itself: one line
// of what to do for each problem, the caller a torn record belonged to, and
// whether a board was ever started in the directory.
#pragma once

#include <string>

// One line of what to do about a problem CheckBoardFiles reported.
std::string WhatToDo(const std::string& problem);
// The caller whose record the torn tail of USERS.QFD begins, "FIRST LAST":
// the tail is the bytes after the file's wholeRecords whole records. Empty
// unless a user's record (an odd number) is torn and both names lie whole
// in the tail.
std::string TornUserName(long wholeRecords, const std::string& tail);
// None of the board's data files is here: no board has been started in the
// current directory (the first start makes them).
bool NoBoardStartedHere();
// "1 record", "2 records".
std::string CountOf(long n, const char* one, const char* many);
