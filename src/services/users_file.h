// USERS.QFD as the services walk it: callers' records stand at the odd
// record numbers 1, 3, 5, ... below the record count.
#pragma once

#include <string>

#include "control/records.h"
#include "runtime/files.h"

// Open USERS.QFD; gives its record count.
long OpenUsersFile(RecordFile& users);
// Read record n into record.
void ReadUserRecord(RecordFile& users, long n, UserRecord& record);
// The current caller's names for the caller log ("JOHN DOE"; a local log-on
// says so).
std::string CallerName();
