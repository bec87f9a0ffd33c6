// The checker's door-program checks and its report.
#include "platform/board_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/check_advice.h"
#include "control/data_check.h"
#include "doors/dos_runner.h"
#include "doors/program_kind.h"
#include "host/ssh_host_key.h"
#include "platform/board_dir.h"

namespace {

// One row of the door table. The file name serves both as the path, relative to the current
// directory, and as the name shown in messages; needed decides whether a finding counts as a
// problem or only as a note.
struct DoorProgram {
  const char* file;
  const char* what;
  bool needed;  // the board stops or the menu fails without it
};
// Findings come out in this order. Names are looked up exactly as spelled, so on a case-sensitive
// file system qf2.exe does not stand in for QF2.EXE.
const DoorProgram kDoors[] = {
    {"QF2.EXE", "the game, menu key P", true},
    {"QFEDIT.EXE", "the game's editor, SysOp menu key 1", true},
    {"QFMAINT.EXE", "the daily maintenance, run at start and each new day", true},
    {"VREX_PGM.EXE", "the second game, offered with /C", false},
};

// Problem with one door program, or none (empty problem).
CheckFinding CheckDoor(const DoorProgram& d) {
  // The tests run from existence to contents to what is needed to run it, and the first that fails
  // returns, so a program gives at most one finding.
  const std::string name = d.file;
  struct stat st {};
  // stat follows links: a link to a regular file passes as the program, and a dangling one is
  // reported as missing.
  if (::stat(d.file, &st) != 0)
    return {name + " is missing (" + d.what + ")",
            "put the program there as " + name + " (qfbbs-prepare-board puts the stand-in there)"};
  // This has to come before fopen, which would wait on a FIFO with no writer and can succeed on a
  // directory.
  if (!S_ISREG(st.st_mode)) return {name + " is not a file (" + d.what + ")", "put the program there in its place"};
  FILE* f = std::fopen(d.file, "rb");
  if (!f) return {name + " cannot be read", "chmod a+r " + name + " (the board's user must read it)"};
  // A file may be shorter than four bytes, so n goes along with the buffer to tell how many of
  // them came from the file.
  uint8_t head[4] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n == 0) return {name + " is empty", "put the program there in its place"};
  // The door runs' own rule: native by content, anything else a DOS program.
  if (ProgramKindOf(head, n) == ProgramKind::Native) {
    // Only a native program needs the execute bit; a DOS program is judged by whether dosbox can
    // be found.
    if (access(d.file, X_OK) != 0)
      return {name + " is a native program without its execute permission", "chmod a+x " + name};
    return {};
  }
  if (FindDosBox().empty())
    return {name + " is a DOS program and dosbox is not installed",
            "install dosbox (apt-get install dosbox), or put a native program there in its place"};
  return {};
}

// One program is enough, the optional one included. Only existence counts here; CheckDoor judges
// whether it is usable.
bool AnyDoorThere() {
  struct stat st {};
  for (const DoorProgram& d : kDoors)
    if (::stat(d.file, &st) == 0) return true;
  return false;
}

// The user's name, or the number when the uid has no passwd entry. getpwuid may reuse its buffer
// on the next call, so the name is copied into the returned string, which lets one message use
// both OwnerOf and Me.
std::string OwnerOf(const struct stat& st) {
  const passwd* pw = getpwuid(st.st_uid);
  return pw ? pw->pw_name : std::to_string(st.st_uid);
}

std::string Me() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

void PrintProblem(const std::string& problem, const std::string& todo) {
  std::printf("problem: %s\n  what to do: %s\n", problem.c_str(), todo.c_str());
}

}  // namespace

DoorCheckReport CheckDoorPrograms() {
  DoorCheckReport r;
  for (const DoorProgram& d : kDoors) {
    CheckFinding f = CheckDoor(d);
    if (f.problem.empty()) continue;
    if (d.needed) {
      r.problems.push_back(f);
    } else {
      r.notes.push_back(f.problem + "; to offer it: " + f.todo);
    }
  }
  return r;
}

std::vector<CheckFinding> CheckFileAccess() {
  std::vector<CheckFinding> found;
  struct stat st {};
  if (access(".", W_OK) != 0 && ::stat(".", &st) == 0)
    found.push_back({"this directory cannot be written by " + Me() + " (it belongs to " + OwnerOf(st) + ")",
                     "run the board as " + OwnerOf(st) + ", or: chown " + Me() + " ."});
  // The finding is added only if something named qfbbs.lock exists, since its advice is about that
  // entry. lstat looks at the entry itself, so a link is not a plain file here and gets the rm
  // advice, a directory gets rmdir, and a regular file a change of user or owner.
  const std::string lock = LockFileProblem();
  if (!lock.empty() && ::lstat("qfbbs.lock", &st) == 0) {
    const bool plainFile = S_ISREG(st.st_mode);
    found.push_back({"the board's lock file qfbbs.lock cannot be taken (" + lock + "): the board does not start",
                     plainFile ? "run the board as " + OwnerOf(st) + ", or: chown " + Me() + " qfbbs.lock"
                               : std::string(S_ISDIR(st.st_mode) ? "rmdir" : "rm") +
                                     " qfbbs.lock (the board makes its lock file when it starts)"});
  }
  // Files the board writes but never through a link: one there stops the
  // board where it would write, so it is named before that happens.
  struct Unfollowed {
    const char* name;
    const char* stops;
  };
  for (const Unfollowed& u : {Unfollowed{"DORINFO1.DEF", "a door (menu key P, SysOp key 1) stops the board"},
                              Unfollowed{"USERS.BAD", "a registration after a torn record stops the board"}}) {
    // stat would report the link's target and hide the link. A missing file or a regular one
    // passes.
    if (::lstat(u.name, &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    found.push_back({std::string(u.name) + " is a symbolic link, which the board does not write through: " + u.stops +
                         " with file error 40",
                     std::string("rm ") + u.name + " (the board writes the file itself)"});
  }
  for (const char* name : {"USERS.QFD", "CONFIG.QFD", "MAINT.QFD", "MESSAGE.QFD", "MSGTEXT.QFD", "COMMENTS.QFD"}) {
    // A file that is absent is skipped, as is anything that isn't a regular file.
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode) || access(name, R_OK | W_OK) == 0) continue;
    found.push_back({std::string(name) + " cannot be written by " + Me() + " (it belongs to " + OwnerOf(st) + ")",
                     "run the board as the user its files belong to, or: chown " + Me() + " " + name});
  }
  return found;
}

// Prints problems first, then notes, and returns the exit status: 0 only for a started board
// without problems, otherwise 1.
int RunBoardCheck() {
  DoorCheckReport doors = CheckDoorPrograms();
  DataCheckReport files;
  // Without a board CheckBoardFiles is not run, and files stays empty, so the loops over it below
  // print nothing.
  bool noBoard = NoBoardStartedHere();
  if (noBoard) {
    std::printf("No board has been started in this directory yet: the first start makes the board's files "
                "(start qfbbs here at a terminal and answer its questions).\n");
    // Not even prepared: that is the one thing to say.
    if (!AnyDoorThere()) {
      std::printf("Prepare it first: qfbbs-prepare-board DIRECTORY (scripts/prepare-board.sh BUILD DIRECTORY in "
                  "the sources) puts the door programs and the sample screens there.\n");
      return 1;
    }
  } else {
    files = CheckBoardFiles();
  }
  // The data check reports bare strings, so the remedy is looked up from the problem's text; the
  // other findings carry their own.
  for (const std::string& p : files.problems) PrintProblem(p, WhatToDo(p));
  std::vector<CheckFinding> access = CheckFileAccess();
  for (const CheckFinding& f : access) PrintProblem(f.problem, f.todo);
  for (const CheckFinding& f : doors.problems) PrintProblem(f.problem, f.todo);
  // The SSH line's host key, once a start with --ssh has made it.
  SshHostKey hostKey;
  SshHostKey::Problem keyProblem;
  // Only Refused counts against the board. Any other result passes, and the fingerprint is printed
  // below if there is one.
  const bool keyRefused = hostKey.Open(kSshHostKeyFile, false, keyProblem) == SshHostKey::Result::Refused;
  if (keyRefused) PrintProblem(keyProblem.what, keyProblem.todo);
  for (const std::string& n : files.notes) std::printf("note: %s\n", n.c_str());
  for (const std::string& n : doors.notes) std::printf("note: %s\n", n.c_str());
  if (!hostKey.Fingerprint().empty())
    std::printf("note: SSH host key %s: %s\n", kSshHostKeyFile, hostKey.Fingerprint().c_str());
  struct stat logStat {};
  if (::lstat("qfbbs.log", &logStat) == 0 && S_ISLNK(logStat.st_mode))
    std::printf("note: qfbbs.log is a symbolic link, which the board does not follow: it runs without a caller log "
                "unless --log names the file\n");
  if (int holder = LockHolder())
    std::printf("note: a board is running in this directory (process %d): its files may change while they are "
                "checked\n",
                holder);
  // Notes are left out on purpose: a linked log, a running board or a missing optional door still
  // allows a 0.
  bool clean = files.problems.empty() && doors.problems.empty() && access.empty() && !keyRefused;
  if (clean && !noBoard) std::printf("All of the board's files are consistent.\n");
  // No board here is no board to run: a script that checks before starting
  // a service must not take it as a good one.
  return clean && !noBoard ? 0 : 1;
}
