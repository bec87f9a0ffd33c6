// The one place where a failed file operation ends the program: a console
// message naming the error number and, on the line after it, the file and
// the operation; then a stop with the error's number as exit code (1 for
// the number 2, a file gone, which is the normal end's code).
#pragma once

// Returns when err is 0; otherwise reports and halts.
void IoCheck(int err);
