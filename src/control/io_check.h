// The one place where a failed file operation ends the program: a console
// message naming the error number and, on the line after it, the file and
// the operation; then a stop. During a call the stop keeps the error's own
// number as exit code; outside one (the start, between calls) the board's
// files or their owner are wrong, which starting again will not mend: exit
// code 1. A number that is the normal end's (2, a file gone) is 1 as well.
#pragma once

// Returns when err is 0; otherwise reports and halts.
void IoCheck(int err);
// A call is being served (the call loop says so around each call).
void IoCheckInCall(bool inCall);
