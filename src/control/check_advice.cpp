// The checker's advice: each kind of problem and what the SysOp does about it.
#include "control/check_advice.h"

#include <sys/stat.h>

#include "control/init_system.h"
#include "control/records.h"
#include "runtime/files.h"

namespace {

// The match is case-sensitive and goes by the wording of the problem text, so a reworded message
// in the checker drops silently to the last, general advice of its file.
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool Exists(const char* name) {
  struct stat st {};
  // An empty file counts as present, and so does a directory; a stat that fails for whatever
  // reason counts as absent.
  return ::stat(name, &st) == 0;
}

std::string UsersAdvice(const std::string& p) {
  // The tests run in order and the first match wins, so a text that fits two of them gets the
  // earlier advice.
  if (Has(p, "missing or cannot be read"))
    return "make USERS.QFD a plain file the board's user can read and write, or restore it from a backup "
           "(without it the next start makes a new one holding only the SysOp)";
  // Only an empty file gets this advice. With bytes in it, the same problem goes on to the tests
  // below and may end at the plain restore.
  if (Has(p, "no SysOp record") && FileIsEmpty("USERS.QFD"))
    return FirstStartWasBrokenOff() ? "start the board at a terminal: the first start was broken off and asks its questions again"
                                 : "restore USERS.QFD from a backup, or delete it: the next start makes a new one "
                                   "holding only the SysOp, and every caller registers again";
  // For example, a file of 5000 bytes holds three whole records and is cut to 4614.
  if (Has(p, "not a whole number"))
    return "restore USERS.QFD from a backup, or cut it to its whole records (truncate -s to a multiple of 1538 "
           "bytes): the torn caller registers again";
  if (Has(p, "record 1 is not the SysOp"))
    return "restore USERS.QFD from a backup: as it is, the SysOp's log-on becomes a new caller's registration";
  if (Has(p, "upper case") || Has(p, "name is empty"))
    return "restore USERS.QFD from a backup: that caller cannot log on and registers again under his name";
  return "restore USERS.QFD from a backup";
}

std::string ConfigAdvice(const std::string& p) {
  if (Has(p, "missing")) return "nothing: the next start asks the configuration questions at the console";
  // Both conditions are needed: a file with something in it gets the advice to delete it, even
  // after a first start that was broken off.
  if (FirstStartWasBrokenOff() && FileIsEmpty("CONFIG.QFD"))
    return "start the board at a terminal: the first start was broken off and asks its questions again";
  return "delete CONFIG.QFD and start the board at a terminal: it asks the configuration questions again";
}

std::string MaintAdvice(const std::string& p) {
  if (Has(p, "missing")) return "nothing: the next start makes it and runs the maintenance program";
  return "delete MAINT.QFD: the next start makes it anew and runs the maintenance program";
}

std::string MessagesAdvice(const std::string& p) {
  // Problems of either message file arrive here, and the advice names both, because messages show
  // the wrong lines when the two do not belong together.
  if (Has(p, "missing"))
    return "restore MESSAGE.QFD and MSGTEXT.QFD together from a backup; without one, the next start makes both "
           "anew with one first message";
  if (Has(p, "^Z")) return "remove the ^Z byte (1Ah) with an editor: the board stops reading the file at it";
  return "restore MESSAGE.QFD and MSGTEXT.QFD together from a backup: a message shows wrong lines as they are";
}

std::string CommentsAdvice(const std::string& p) {
  if (Has(p, "missing")) return "nothing: the next start makes it anew (the old comments are gone)";
  if (Has(p, "^Z")) return "remove the ^Z byte (1Ah) with an editor: the comments after it are hidden";
  return "restore COMMENTS.QFD from a backup";
}

}  // namespace

std::string WhatToDo(const std::string& problem) {
  // The problem text must begin with the file name, ended by a blank or a colon: "USERS.QFD: name
  // is empty" gives "USERS.QFD". With neither in it, the whole text is taken as the name.
  std::string file = problem.substr(0, problem.find_first_of(" :"));
  if (file == "USERS.QFD") return UsersAdvice(problem);
  if (file == "CONFIG.QFD") return ConfigAdvice(problem);
  if (file == "MAINT.QFD") return MaintAdvice(problem);
  if (file == "MESSAGE.QFD" || file == "MSGTEXT.QFD") return MessagesAdvice(problem);
  if (file == "COMMENTS.QFD") return CommentsAdvice(problem);
  return "restore " + file + " from a backup";
}

std::string TornUserName(long wholeRecords, const std::string& tail) {
  const size_t torn = tail.size();
  // The count of whole records is also the torn record's number, counting from 0. Odd numbers hold
  // callers and even ones filler: after 5 whole records a caller was torn, after 4 a filler.
  if (torn == 0 || wholeRecords % 2 == 0) return "";  // whole, or a filler record
  // Read as unsigned bytes, or a length above 127 could come out negative.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(tail.data());
  // FirstName at 0 and LastName at 256, each a length byte and its characters.
  auto field = [&](size_t at, std::string& out) {
    // The start is checked before the length byte is read, as the tail may end ahead of this
    // field.
    if (at >= torn) return false;
    size_t len = p[at];
    // The name must lie wholly within the tail: a last name of 5 letters at 256 needs at least 262
    // bytes. An empty or half-written name is refused rather than shown in part.
    if (len == 0 || len > 255 || at + 1 + len > torn) return false;
    out.assign(reinterpret_cast<const char*>(p + at + 1), len);
    // A control byte means these are not the bytes of a name. The unsigned cast lets bytes from
    // 0x80 up pass.
    for (char c : out)
      if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return false;
    return true;
  };
  std::string first, last;
  // Both names are required, so a record torn before the end of the last name gives an empty text
  // even when the first name is whole.
  if (!field(0, first) || !field(256, last)) return "";
  return first + " " + last;
}

bool NoBoardStartedHere() {
  // One of these files is enough to say that a board was started here, even an empty one.
  for (const char* name : {"USERS.QFD", "CONFIG.QFD", "MAINT.QFD", "MESSAGE.QFD", "MSGTEXT.QFD", "COMMENTS.QFD"})
    if (Exists(name)) return false;
  return true;
}

std::string CountOf(long n, const char* one, const char* many) {
  // The caller gives both forms, so irregular plurals work too; 0 takes the plural.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
