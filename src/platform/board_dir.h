// The board's directory as the running board holds it: one board at a time
// (an advisory lock on qfbbs.lock, which the kernel releases when the board
// ends in any way, so a killed board leaves no stale lock), and the caller
// log with the board's start and end in it.
#pragma once

#include <string>

#include "runtime/regular_file.h"

// Take the directory's lock. False when another board holds it; holderPid
// is then its process number (0 when it cannot be learnt).
bool LockBoardDirectory(int& holderPid);
// The message for a second board, as it is printed.
std::string AnotherBoardMessage(int holderPid);

// Open the caller log where --log says ("qfbbs.log" by default, which is
// never a symbolic link: LinkRule::Refuse), write the start line, and link
// the end line into the exit chain. Problems with the log are reported as a
// console message once the board's screen is up.
void StartCallerLog(const std::string& where, LinkRule links);
