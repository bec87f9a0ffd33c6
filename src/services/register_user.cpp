// Registration of a caller whose names are not on file: password, phone,
// city and state, then the new UserRecord appended to USERS.QFD. A call that
// ends before the record is written leaves the file as it was.
#include "services/register_user.h"

#include "control/globals.h"
#include "control/io_check.h"
#include "pc/console.h"
#include "runtime/call_log.h"
#include "services/users_file.h"
#include "term/output.h"
#include "term/replies.h"

namespace {

PString Reply;

// Appends the current caller: callers sit at odd record numbers, so the
// record at the old count becomes a filler (written as zeros). A count left
// odd by a stop between the two writes (the filler landed, the caller did
// not) already ends in its filler: the caller then goes at the count itself,
// where the log-on looks, instead of on an even record it never reads.
// A damaged file is not built on: record 1 is the SysOp's whatever the file
// holds (a file cut down to one record must not hand it to a caller), and a
// torn last record keeps its bytes (they go to USERS.BAD for the SysOp,
// who is told once) while the caller goes to the next odd record past them.
void SaveCurrentUser() {
  static const UserRecord filler{};
  RecordFile users;
  long count = OpenUsersFile(users);
  long torn = 0;
  IoCheck(RecKeepTornTail(users, "USERS.BAD", torn));
  if (torn > 0) {
    const std::string kept = "USERS.QFD ends in " + std::to_string(torn) +
                             " bytes of a torn record; they are kept in USERS.BAD";
    ConWriteLn("\xfe " + kept);
    LogEvent(kept);
  }
  const long free = count + (torn > 0 ? 1 : 0);  // the first record with no byte on file
  long at = free % 2 ? free : free + 1;
  if (at < 3) at = 3;
  if (at - 1 >= free && at - 1 != 1) {
    IoCheck(RecSeek(users, at - 1));
    IoCheck(RecWrite(users, &filler));
  }
  IoCheck(RecSeek(users, at));
  IoCheck(RecWrite(users, &CurrentUser));
  IoCheck(RecClose(users));
}

}  // namespace

void RegisterUser() {
  if (!SendLines({"\x8a", "Welcome new user! Since you are new we will need to ask you a few questions.",
                  "Just fill in the information below and you are on your way to playing the game!",
                  "\x8e" "First name           : " "\x8d" + CurrentUser.FirstName,
                  "\x8e" "Last name            : " "\x8d" + CurrentUser.LastName}))
    return;
  if (!Ask("\x8e" "Password             : ", 20, Reply, true)) return;
  CurrentUser.Password = UpperCase(Reply);
  if (!Ask("\x8e" "Phone                : ", 14, Reply)) return;
  CurrentUser.Phone = Reply;
  if (!Ask("\x8e" "City                 : ", 10, Reply)) return;
  CurrentUser.City = Reply;
  if (!Ask("\x8e" "State abbreviation   : ", 2, Reply)) return;
  CurrentUser.State = Reply;
  CurrentUser.Validated = Config.VoiceValidation ? 0 : 1;
  CurrentUser.SysOp = 0;
  if (!SendLines({CurrentUser.Validated ? "\x8e" "Validated            : " "\x8d" "True"
                                        : "\x8e" "Validated            : " "\x8d" "False",
                  "\x8e" "SysOp                : " "\x8d" "False"}))
    return;
  SaveCurrentUser();
  LogWithCallerName({"new caller registered: "});
  PrintLn("\x8a" "Your logon information has been saved. Welcome into the BBS!");
}
