// The whole visit of one caller, and its first stretch: the log-on, from the
// ANSI question to the bulletin file. Every reply, file shown and block of
// output is followed by a test of the hang-up flag; once it is set nothing
// more is sent and the visit returns to the call-waiting loop.
#include "services/serve_caller.h"

#include <string>

#include "control/globals.h"
#include "control/io_check.h"
#include "runtime/call_log.h"
#include "pc/machine.h"
#include "services/register_user.h"
#include "services/user_menu.h"
#include "services/users_file.h"
#include "term/input.h"
#include "term/output.h"
#include "term/replies.h"
#include "term/show_file.h"

namespace {

// Wrong passwords allowed in one call before the line is dropped.
constexpr int kPasswordTries = 3;

PString Answer;

// Reads one name into `name` (upper case) until InvalidName lets it pass.
bool AskName(const PString& prompt, PStr<255>& name) {
  do {
    if (!Ask(prompt, 20, name)) return false;
  } while (InvalidName(name));
  name = UpperCase(name);
  return true;
}

bool AskAnsi() {
  uint8_t key;
  do {
    ShowFile("PREFILE.QFD");
    if (HangUpFlag) return false;
    key = AskYesNo("Do you want ANSI graphics?[Y/N]: ");
    if (HangUpFlag) return false;
  } while (key == 0);
  AnsiFlag = key == 'Y';
  return true;
}

bool SendBanner() {
  if (!SendLines({"\x89" "Quasarfall BBS System " "\x8c" "v.1.00C Beta" "\x89" ".",
                  "\x8a" "A door-game board for the far reaches of the galaxy", "",
                  "\x8b" "Designed for Quasarfall: " "\x8c" "Release ][ version 6.31"}))
    return false;
  if (SecondGameFlag) PrintLn("\x8b" "Designed for Vrex Wars : " "\x8c" "3.50");
  return !HangUpFlag;
}

bool OfferNewspaper() {
  uint8_t key =
      AskUntilYesNo("\x8e" "Would you like to review the Galactic Newspaper?" "\x8c" "[Y/N]" "\x8e" ": ");
  if (HangUpFlag) return false;
  if (key == 'Y') {
    ShowFile("QFMESG.DAT");
    if (HangUpFlag) return false;
    PressAnyKey(PString(kPressAnyKey) + "\x8f");
  }
  return !HangUpFlag;
}

// Both names, asked again until the caller confirms them.
bool EnterNames() {
  for (;;) {
    if (!AskName("\x89" "Please enter your " "\x8c" "REAL FIRST" "\x89" " name: ", CurrentUser.FirstName))
      return false;
    if (!AskName("\x89" "Please enter your" "\x8c" " REAL LAST" "\x89" " name : ", CurrentUser.LastName))
      return false;
    PString prompt = "\x8b" + CurrentUser.FirstName + " " + CurrentUser.LastName + "\x8c" "[Y/N]" "\x8e" ": ";
    if (!Ask(prompt, 1, Answer)) return false;
    if (FirstKey(Answer) == 'Y') return true;
  }
}

// Searches the callers' records (odd numbers) for the entered names; on a
// match the stored fields are copied into the current caller.
bool FindCaller() {
  static UserRecord record;
  RecordFile users;
  long count = OpenUsersFile(users);
  Print("\x8e" "Searching...");
  PString first = UpperCase(CurrentUser.FirstName);
  PString last = UpperCase(CurrentUser.LastName);
  bool found = false;
  for (long n = 1; n < count && !found && !HangUpFlag; n += 2) {
    Print(".");
    // The dot that met a dropped carrier ends the search: "Found!" after it
    // would run Disconnect a second time.
    if (HangUpFlag) break;
    ReadUserRecord(users, n, record);
    found = UpperCase(record.FirstName) == first && UpperCase(record.LastName) == last;
  }
  if (found) {
    PrintLn();
    PrintLn("\x8c" "Found!");
    CurrentUser.Password = record.Password;
    CurrentUser.City = record.City;
    CurrentUser.State = record.State;
    CurrentUser.Phone = record.Phone;
    CurrentUser.Validated = record.Validated;
    CurrentUser.SysOp = record.SysOp;
  }
  IoCheck(RecClose(users));
  return found;
}

// The password loop. A caller who gets it wrong too often loses the line.
void CheckPassword() {
  PString stored = UpperCase(CurrentUser.Password);
  for (int wrong = 0; wrong < kPasswordTries; ++wrong) {
    if (!Ask("\x8b" "Enter your password: ", 20, Answer, true)) return;
    if (UpperCase(Answer) == stored) {
      LogWithCallerName({"log-on: "});
      return;
    }
    // A remote caller's address first, where a ban list finds it (and no
    // name he gives can move it); the console's own log-on has none.
    if (LocalMode || LogCallFrom().empty()) {
      LogWithCallerName({"wrong password for "});
    } else {
      LogWithCallerName({"wrong password (", LogCallFrom(), ") for "});
    }
  }
  LogWithCallerName({"line dropped after ", kPasswordTries, " wrong passwords for "});
  Disconnect();
}

}  // namespace

void ServeCaller() {
  // A new caller has not answered the ANSI question yet.
  AnsiFlag = false;
  LogOn();
  if (HangUpFlag) return;
  UserMenu();
}

void LogOn() {
  CurrentUser = UserRecord();
  Delay(3000);
  if (!AskAnsi()) return;
  if (!SendBanner()) return;
  if (!OfferNewspaper()) return;
  ShowFile("WELCOME.QFD");
  if (HangUpFlag) return;
  if (!EnterNames()) return;
  if (FindCaller()) {
    if (HangUpFlag) return;
    CheckPassword();
  } else {
    if (HangUpFlag) return;
    RegisterUser();
  }
  if (HangUpFlag) return;
  ShowFile("BULLETIN.QFD");
}
