// Comments to the SysOp, collected in the text file COMMENTS.QFD.
#include "services/comments.h"

#include "control/io_check.h"
#include "control/records.h"
#include "pc/console.h"
#include "pc/files.h"
#include "term/date_time.h"

namespace {

const char* const kCommentsFile = "COMMENTS.QFD";

}  // namespace

void CreateCommentsFile() {
  if (FileExists(kCommentsFile)) return;
  ConWriteLn("\xfe COMMENTS.QFD file not found. Creating a new one.");
  TextFile f;
  IoCheck(TextCreate(f, kCommentsFile));
  IoCheck(TextWriteLine(f, "Quasarfall BBS System v.1.00C Beta - " + DateText() + " - " + TimeText()));
  IoCheck(TextWriteLine(f, "Congratulations SysOp! You now have a Quasarfall game going!"));
  IoCheck(TextClose(f));
  ConWriteLn("\xfe COMMENTS.QFD created.");
}
