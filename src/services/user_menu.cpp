// The user menu: the boxes, the one-key choice and its dispatch, and the
// simple commands (files, log-off, page, player list). The SysOp box is
// drawn from the current caller's SysOp flag on every pass, so the SysOp's
// F6 key at the console shows or hides it at the next pass.
#include "services/user_menu.h"

#include <initializer_list>

#include "control/globals.h"
#include "control/io_check.h"
#include "messages/enter_message.h"
#include "messages/read_messages.h"
#include "pc/machine.h"
#include "services/comments.h"
#include "services/doors.h"
#include "services/sysop_menu.h"
#include "services/users_file.h"
#include "term/output.h"
#include "term/replies.h"
#include "term/show_file.h"

namespace {

PString Choice;

PString Border(const char* left, uint8_t right) {
  PString line = left;
  for (int i = 0; i < 77; ++i) line.Append(uint8_t(0xCD));
  line.Append(right);
  return line;
}

// One line of a box; an abort key leaves out the rest of the boxes. False
// when the call is over.
bool BoxLine(const PString& line) {
  if (!OutputAbortFlag) PrintLn(line);
  return !HangUpFlag;
}

bool Box(std::initializer_list<const char*> lines) {
  if (!BoxLine(Border("\x88" "\x8e" "\xd5", 0xB8))) return false;
  for (const char* line : lines)
    if (!BoxLine(line)) return false;
  return BoxLine(Border("\x88" "\x8e" "\xd4", 0xBE));
}

// The menu screen; false when the call ended while it was sent.
bool ShowMenu() {
  if (!Box({"\x88" "\x8e" "\xb3" "                       " "\x8d" "Quasarfall BBS User Menu"
            "                              " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "   " "\x88" "[" "\x8c" "P" "\x88" "]" "\x8e" "-" "\x8b" "Play Quasarfall  "
            "\x88" "[" "\x8c" "T" "\x88" "] " "\x8e" "- " "\x8b" "Top Ten Rankings  "
            "\x88" "[" "\x8c" "N" "\x88" "]" "\x8e" "-" "\x8b" "Galactic newspaper       " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "   " "\x88" "[" "\x8c" "B" "\x88" "]" "\x8e" "-" "\x8b" "Bulletins        "
            "\x88" "[" "\x8c" "C" "\x88" "] " "\x8e" "- " "\x8b" "Comment to SysOp  "
            "\x88" "[" "\x8c" "E" "\x88" "]" "\x8e" "-" "\x8b" "Enter a message          " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "   " "\x88" "[" "\x8c" "R" "\x88" "]" "\x8e" "-" "\x8b" "Read messages    "
            "\x88" "[" "\x8c" "O" "\x88" "] " "\x8e" "- " "\x8b" "Log-Off system    "
            "\x88" "[" "\x8c" "!" "\x88" "]" "\x8e" "-" "\x8b" "Page the SysOp           " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "                        " "\x88" "[" "\x8c" "#" "\x88" "] " "\x8e" "- "
            "\x8b" "List players                                   " "\x8e" "\xb3"}))
    return false;
  if (SecondGameFlag &&
      !Box({"\x88" "\x8e" "\xb3" "                        " "\x88" "[" "\x8c" "W" "\x88" "] " "\x8e" "- "
            "\x8b" "Vrex Wars                                      " "\x8e" "\xb3"}))
    return false;
  if (CurrentUser.SysOp &&
      !Box({"\x88" "\x8e" "\xb3" "                      " "\x8d" "Quasarfall BBS  SysOp Menu"
            "                             " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "   " "\x88" "[" "\x8c" "1" "\x88" "]" "\x8e" "-" "\x8b" "Run editor       "
            "\x88" "[" "\x8c" "2" "\x88" "]" "\x8e" " " "\x8b" "- List comments     "
            "\x88" "[" "\x8c" "3" "\x88" "]" "\x8e" "-" "\x8b" "Close BBS                " "\x8e" "\xb3",
            "\x88" "\x8e" "\xb3" "   " "\x88" "[" "\x8c" "*" "\x88" "]" "\x8e" "-" "\x8b" "Validate user    "
            "\x88" "[" "\x8c" "5" "\x88" "]" "\x8e" " " "\x8b" "- Delete comments   "
            "\x88" "[" "\x8c" "*" "\x88" "]" "\x8e" "-" "\x8b" "Grant SysOp to user      " "\x8e" "\xb3"}))
    return false;
  if (CurrentUser.SysOp &&
      !SendLines({"\x8b" "When SysOp lists players he will see phone numbers and passwords also"}))
    return false;
  PrintLn("\x8c" "[*] - Denotes that option is not available yet.");
  return !HangUpFlag;
}

void ShowGameFile(const PString& name) {
  ShowFile(name);
  if (HangUpFlag) return;
  PressAnyKey(kPressAnyKey);
}

void Dispatch(uint8_t key) {
  switch (key) {
    case 'P': PlayGame(); break;
    case 'T': ShowGameFile("TOPTEN.TXT"); break;
    case 'N': ShowGameFile("QFMESG.DAT"); break;
    case 'B': ShowFile("BULLETIN.QFD"); break;
    case 'C': EnterComment(); break;
    case 'E': EnterMessage(); break;
    case 'R': ReadMessages(); break;
    case 'O': LogOff(); break;
    case '!': PageSysOp(); break;
    case '#': ListPlayers(); break;
    case 'W': PlaySecondGame(); break;
    case '1':
    case '2':
    case '3':
    case '5': SysOpCommand(key); break;
    default: break;  // 4, 6 and every other reply: the menu again
  }
}

}  // namespace

void UserMenu() {
  while (!HangUpFlag) {
    Choice.Clear();
    if (!ShowMenu()) return;
    if (!Ask("\x89" "Enter your choice: ", 1, Choice)) return;
    Dispatch(FirstKey(Choice));
  }
}

void LogOff() {
  PrintLn();
  ShowFile("GOODBYE.QFD");
  if (HangUpFlag) return;
  PrintLn();
  PrintLn("\x8a" "Thanks for calling," "\x89" " " + CurrentUser.FirstName + "!");
  if (HangUpFlag) return;
  Delay(1000);
  Disconnect();
}

void PageSysOp() {
  Print("\x89" "Paging SysOp...");
  for (int i = 0; i < 5 && !HangUpFlag; ++i) {
    Print("\x07" "\x8b" "<" "\x8c" "!" "\x8b" ">");
    if (HangUpFlag) break;  // no wait for a caller who is gone
    Delay(2000);
  }
  PrintLn();
}

void ListPlayers() {
  static UserRecord record;
  RecordFile users;
  long count = OpenUsersFile(users);
  // A line that met a dropped carrier ends the list at once: the rest of
  // it, or the next record's colour, would run Disconnect again.
  for (long n = 1; n < count && !HangUpFlag; n += 2) {
    ReadUserRecord(users, n, record);
    SetColor(10);
    if (OutputAbortFlag) {
      OutputAbortFlag = false;
      break;
    }
    if (HangUpFlag) break;
    Print(record.FirstName + " " + record.LastName);
    if (HangUpFlag) break;
    if (CurrentUser.SysOp)
      PrintLn(":" + record.Phone + ":" + record.Password);
    else
      PrintLn();
  }
  IoCheck(RecClose(users));
}
