// Comments to the SysOp, collected in the text file COMMENTS.QFD: created
// at start-up, a caller's comment appended as a block (header line, empty
// line, the typed lines, the closing empty line), listed and emptied by the
// SysOp.
#include "services/comments.h"

#include "control/globals.h"
#include "control/io_check.h"
#include "control/records.h"
#include "pc/console.h"
#include "runtime/files.h"
#include "term/date_time.h"
#include "term/output.h"
#include "term/replies.h"
#include "term/show_file.h"

namespace {

const char* const kCommentsFile = "COMMENTS.QFD";

// Shared by EnterComment and EraseComments, so each must close it before the other can open it.
TextFile Comments;
PString CommentLine;

}  // namespace

void CreateCommentsFile() {
  // An existing file is left alone, so comments survive a restart.
  if (FileExists(kCommentsFile)) return;
  ConWriteLn("\xfe COMMENTS.QFD file not found. Creating a new one.");
  TextFile f;
  IoCheck(TextCreate(f, kCommentsFile));
  IoCheck(TextWriteLine(f, "Quasarfall BBS System v.1.00C Beta - " + DateText() + " - " + TimeText()));
  IoCheck(TextWriteLine(f, "Congratulations SysOp! You now have a Quasarfall game going!"));
  IoCheck(TextClose(f));
  ConWriteLn("\xfe COMMENTS.QFD created.");
}

void EnterComment() {
  PString ruler = "\x8c" "  |" "\x8b";
  // The bars mark the typing width: "  |" and 75 dashes fill 78 columns and the last bar is column
  // 79, just where 77 typed characters end after the two-column ":>".
  for (int i = 0; i < 75; ++i) ruler.Append(uint8_t('-'));
  ruler.Append("\x8c" "|");
  if (!SendLines({"\x89" "Comment to SysOp:", "\x8c" "Press [RETURN] on a new line to end comment.",
                  "\x8c" "LONG LINES WILL BE TRUNCATED! THERE IS NO WORD WRAP!", ruler}))
    return;
  IoCheck(TextAppend(Comments, kCommentsFile));
  IoCheck(TextWriteLine(Comments, CurrentUser.FirstName + " " + CurrentUser.LastName + " - " +
                                      DateText() + " - " + TimeText()));
  IoCheck(TextWriteLine(Comments, ""));
  // The empty line is written before the test, so it also closes the block; when Ask fails, the
  // lines already typed stay.
  do {
    if (!Ask("\x8a" ":>", 77, CommentLine)) break;
    CommentLine = WithoutEofBytes(CommentLine);
    IoCheck(TextWriteLine(Comments, CommentLine));
  } while (!CommentLine.Empty());
  // Closed before the hang-up test, so a dropped call does not leave the file open.
  IoCheck(TextClose(Comments));
  if (HangUpFlag) return;
  PrintLn();
  PrintLn("\x8c" "Thank you for the comment!");
  PrintLn();
}

void ListComments() {
  ShowFile(kCommentsFile);
  if (HangUpFlag) return;
  PressAnyKey(kPressAnyKey);
}

// The emptied file still exists, so CreateCommentsFile will not put its opening lines back.
void EraseComments() {
  IoCheck(TextCreate(Comments, kCommentsFile));
  IoCheck(TextClose(Comments));
  PrintLn("\x89" "[" "\x8c" "COMMENT FILE ERASED" "\x89" "]");
}
