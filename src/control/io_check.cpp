// A failed file operation ends the program after a console message that
// names it.
#include "control/io_check.h"

#include <string>

#include "pc/console.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "runtime/pstring.h"

void IoCheck(int err) {
  if (err == 0) return;
  ConWriteLn("\xfe File error " + IntStr(err) + ": " + FileErrorText(err));
  const FileFailure& f = LastFileFailure();
  const std::string what = f.operation + " " + f.name;
  ConWriteLn("\xfe That was: " + what + ".");
  SetStopReason("file error " + std::to_string(err) + " (" + FileErrorText(err) + "): " + what,
                "qfbbs --check in the board's directory says what to do");
  // The error's own number is the exit code, but never the normal end's 2
  // (a file gone), which a service manager would take for a clean stop.
  Halt(err != kExitNormal ? err : kExitFailed);
}
