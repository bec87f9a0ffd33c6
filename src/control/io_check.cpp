// A failed file operation ends the program with its error number, after a
// console message that names it.
#include "control/io_check.h"

#include <cstring>

#include "pc/console.h"
#include "runtime/exitproc.h"
#include "runtime/pstring.h"

namespace {

// The run-time's own numbers; everything else is the OS's errno.
const char* ErrorText(int err) {
  switch (err) {
    case 100:
      return "Disk read error";
    case 101:
      return "Disk write error";
    case 103:
      return "File not open";
    default:
      return std::strerror(err);
  }
}

}  // namespace

void IoCheck(int err) {
  if (err == 0) return;
  ConWriteLn("\xfe File error " + IntStr(err) + ": " + ErrorText(err));
  Halt(err);
}
