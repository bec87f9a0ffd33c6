// USERS.QFD opened and read record by record; every failure stops the board.
#include "services/users_file.h"

#include "control/globals.h"
#include "control/io_check.h"
#include "runtime/call_log.h"
#include "term/output.h"

long OpenUsersFile(RecordFile& users) {
  IoCheck(RecOpen(users, "USERS.QFD", kUserRecordSize));
  long count = 0;
  IoCheck(RecCount(users, count));
  return count;
}

void ReadUserRecord(RecordFile& users, long n, UserRecord& record) {
  IoCheck(RecSeek(users, n));
  IoCheck(RecRead(users, &record));
}

std::string CallerName() {
  std::string name = LogPcText(CurrentUser.FirstName.Str() + " " + CurrentUser.LastName.Str());
  if (LocalMode) name += " (local, at the console)";
  return name;
}
