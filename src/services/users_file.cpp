// USERS.QFD opened and read record by record; every failure stops the board.
#include "services/users_file.h"

#include "control/globals.h"
#include "control/io_check.h"
#include "runtime/call_log.h"
#include "term/output.h"

// Opens the user file, fetches records by number and logs lines about the current caller. The
// handle stays open for ReadUserRecord until the calling code closes it.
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

void LogWithCallerName(std::initializer_list<LogPart> before) {
  LogPart parts[8];
  size_t n = 0;
  for (const LogPart& p : before)
    if (n < 4) parts[n++] = p;
  parts[n++] = LogPc(CurrentUser.FirstName.View());
  parts[n++] = " ";
  parts[n++] = LogPc(CurrentUser.LastName.View());
  if (LocalMode) parts[n++] = " (local, at the console)";
  LogLine(parts, n);
}
