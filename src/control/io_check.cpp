// A failed file operation ends the program with its error number, after a
// console message that names it.
#include "control/io_check.h"

#include "pc/console.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "runtime/pstring.h"

void IoCheck(int err) {
  if (err == 0) return;
  ConWriteLn("\xfe File error " + IntStr(err) + ": " + FileErrorText(err));
  Halt(err);
}
