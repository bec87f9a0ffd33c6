// Paged display of a text file to the caller and the console.
//
// Lines go out through PrintLn, so colour codes in the file work and the
// caller's abort keys stop the listing. A pause prompt follows every 23
// lines. The file is open only in here and closed on every way out.
#include "term/show_file.h"

#include "control/io_check.h"
#include "control/records.h"
#include "runtime/files.h"
#include "term/input.h"
#include "term/output.h"

namespace {

constexpr int kPageLines = 23;
constexpr int kFileColor = 11;  // light cyan, unless the file's own codes change it
constexpr int kPlainColor = 15;

constexpr const char* kPausePrompt = "\x8c<\x89" "PRESS ANY KEY TO CONTINUE\x8c>";

}  // namespace

void ShowFile(const PString& name) {
  // Once the call is over no further text or colour goes out: each would
  // meet the dropped carrier and run Disconnect again. Disconnect has left
  // the console in the plain colour already.
  SetColor(kFileColor);
  if (HangUpFlag) return;
  if (!FileExists(name)) {
    PrintLn("\x89" "ERROR: File " + name + " is non-existant." + "\x8f");
    if (!HangUpFlag) SetColor(kPlainColor);
    return;
  }

  // Each instance has its own file: F5 may show EMERGNCY.QFD from inside a
  // listing.
  TextFile file;
  IoCheck(TextOpenRead(file, name));
  int lineCount = 1;
  for (;;) {
    if (OutputAbortFlag) {
      IoCheck(TextClose(file));
      OutputAbortFlag = false;
      return;
    }
    if (TextEof(file)) {
      IoCheck(TextClose(file));
      return;
    }
    PString line;
    IoCheck(TextReadLine(file, line));
    PrintLn(line);
    if (HangUpFlag) {
      IoCheck(TextClose(file));
      return;
    }
    if (lineCount == kPageLines) {
      Print(kPausePrompt);
      if (!HangUpFlag) SetColor(kFileColor);
      if (!HangUpFlag) WaitKey();  // any key goes on, abort keys included
      if (HangUpFlag) {
        IoCheck(TextClose(file));
        return;
      }
      PrintLn();
      if (TextEof(file)) {
        IoCheck(TextClose(file));
        SetColor(kPlainColor);
        return;
      }
      lineCount = 1;
    } else {
      ++lineCount;
    }
  }
}
