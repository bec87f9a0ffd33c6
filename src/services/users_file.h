// USERS.QFD as the services walk it: callers' records stand at the odd
// record numbers 1, 3, 5, ... below the record count.
#pragma once

#include <initializer_list>

#include "control/records.h"
#include "runtime/call_log.h"
#include "runtime/files.h"

// Open USERS.QFD; gives its record count.
long OpenUsersFile(RecordFile& users);
// Read record n into record.
void ReadUserRecord(RecordFile& users, long n, UserRecord& record);
// A caller log line: the pieces given, then the current caller's names
// ("JOHN DOE"; a local log-on says so).
void LogWithCallerName(std::initializer_list<LogPart> before);
