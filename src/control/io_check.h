// The one place where a failed file operation ends the program: a console
// message naming the error number, then a stop with that number.
#pragma once

// Returns when err is 0; otherwise reports and halts with exit code err.
void IoCheck(int err);
