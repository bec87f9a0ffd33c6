// The SysOp's commands on the user menu, behind the SysOp-flag gate: the
// game's editor, the comment file, and closing the board.
#include "services/sysop_menu.h"

#include "control/globals.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"
#include "serial/com_port.h"
#include "services/comments.h"
#include "services/doors.h"
#include "term/output.h"
#include "term/replies.h"
#include "term/screen_frame.h"

void SysOpCommand(uint8_t key) {
  if (!CurrentUser.SysOp) {
    PrintLn("\x07\x07\x07" "\x8c" "***!!SECURITY VIOLATION!!***" "\x07\x07\x07");
    return;
  }
  switch (key) {
    case '1': RunEditor(); break;
    case '2': ListComments(); break;
    case '3': CloseBoard(); break;
    case '5': EraseComments(); break;
    default: break;
  }
}

void RunEditor() {
  PrintLn("\x8e" "Transfering you to Inter-Galactic control system.");
  if (HangUpFlag) return;
  WriteDoorInfo();
  if (RunDoor("QFEDIT.EXE", "", "Unable to establish link!")) {
    PrintLn("Welcome back, sir.");
    ResetScreen();
  }
}

void CloseBoard() {
  uint8_t key;
  do {
    PrintLn("\x8c" "**WARNING: SYSTEM CAN NOT BE RE-LOADED REMOTELY!**");
    key = AskYesNo("\x89" "CONFIRM SHUT-DOWN?" "\x8c" "[Y/N]" "\x89" ": ");
    if (HangUpFlag) return;
  } while (key == 0);
  if (key == 'N') return;
  // A caller who hangs up now still closes the board; the lines stop at the
  // one that met the dropped carrier and no colour follows (either would run
  // Disconnect again).
  SendLines({"\x8c" "\xfe" " " "\x89" "Remote system shut-down bye SysOp",
             "\x8c" "\xfe" " " "\x89" "Closing communications port. Connection will be lost"});
  Delay(500);
  ComClose(true);
  // White again on the console, as the colour change would leave it. Sent
  // to the closed port, the sequence would meet the carrier the modem has
  // just dropped and end a call that is already over: the port reopened,
  // the modem reset and "User disconnected" before the board stops.
  if (AnsiFlag && !HangUpFlag) TextColor(15);
  ConWriteLn("\xfe" " Exiting system");
  Halt(2);
}
