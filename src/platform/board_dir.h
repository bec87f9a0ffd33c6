// The board's directory as the running board holds it: one board at a time
// (an advisory lock on qfbbs.lock, which the kernel releases when the board
// ends in any way, so a killed board leaves no stale lock), and the caller
// log with the board's start and end in it.
#pragma once

#include <string>

#include "runtime/regular_file.h"

// Take the directory's lock. False when it cannot be taken, with the one
// line to print: another board holds it (AnotherBoardMessage), or the lock
// file cannot be opened or locked (a symbolic link, a directory, a file of
// another user), which names the file and the reason. The board never runs
// without the lock: two boards in one directory overwrite each other's
// records.
bool LockBoardDirectory(std::string& refusal);
// The message for a second board, as it is printed.
std::string AnotherBoardMessage(int holderPid);

// For the checker, without creating or locking anything: why the board
// could not take the lock file as it is now ("" when it could, or when the
// file is not there yet), and the process of a board that holds it (0 for
// none).
std::string LockFileProblem();
int LockHolder();

// Open the caller log where --log says ("qfbbs.log" by default, which is
// never a symbolic link: LinkRule::Refuse), write the start line, and link
// the end line into the exit chain. Problems with the log are reported as a
// console message once the board's screen is up.
void StartCallerLog(const std::string& where, LinkRule links);
