// Door runs: the program run's dispatch to the native and DOS runners, and
// what every run takes from DORINFO1.DEF.
#include "doors/door_run.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "doors/door_leftovers.h"
#include "doors/dos_runner.h"
#include "doors/native_runner.h"
#include "doors/program_kind.h"
#include "modem/door_line.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/call_log.h"
#include "runtime/regular_file.h"

namespace {

// Checks a door's program file, gathers the line, the limits and the caller's minutes into a
// DoorRun, and hands it to the native or the DOS runner according to the file's first bytes. The
// two variables here are set from outside and read when a run starts. Both the program and
// DORINFO1.DEF are looked up in the current directory, so that must be the door's when
// RunDoorProgram is called. Processes that outlive the runner are dealt with before the result
// goes back.
DoorLine* doorLine = nullptr;
DoorLimits doorLimits;

}  // namespace

void SetDoorLine(DoorLine* line) { doorLine = line; }

void DoorConsoleMessage(const std::string& text) {
  ConWriteLn("\xfe " + text);
  LogEvent(text);
}
void SetDoorLimits(const DoorLimits& limits) { doorLimits = limits; }

int DosErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return 2;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
    case EMFILE:
    case ENFILE:
      return 8;
    case ENOEXEC:
    case ELIBBAD:
      return 11;
    // An errno not listed counts as access denied, never as 0, which would say that the program
    // ran.
    default:
      return 5;
  }
}

DorinfoFacts ReadDorinfoFacts() {
  DorinfoFacts facts;
  int fd = -1;
  if (OpenRegularFile("DORINFO1.DEF", O_RDONLY, 0, LinkRule::Follow, fd) != 0) return facts;
  // Lines 4, 7, 8 and 12 are what it says; each is kept up to 255 bytes (a
  // name's most), read through a fixed buffer.
  struct Line {
    // Slots go by the file's line number, counted from 1; slot 0 stays unused.
    char text[255];
    size_t len = 0;
  } kept[13];
  int n = 1;
  char buf[512];
  ssize_t got;
  // An interrupted read leaves got negative, so the inner loop does nothing and the read is tried
  // again. A last line without a newline still counts.
  while (n <= 12 && ((got = read(fd, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))) {
    for (ssize_t i = 0; i < got && n <= 12; ++i) {
      if (buf[i] == '\n') {
        ++n;
      } else if (kept[n].len < sizeof kept[n].text) {
        kept[n].text[kept[n].len++] = buf[i];
      }
    }
  }
  close(fd);
  auto line = [&](int k) {
    std::string_view l(kept[k].text, kept[k].len);
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
    return l;
  };
  const std::string_view com = line(4), first = line(7), last = line(8), minutes = line(12);
  if (com.size() == 4 && com.compare(0, 3, "COM") == 0 && com[3] >= '1' && com[3] <= '4') facts.com = com[3] - '0';
  // Room for two names of 255 bytes and the blank between them, 511 in all; no terminator is
  // needed, as the length is passed along.
  char names[sizeof kept[7].text * 2 + 1];
  size_t len = first.copy(names, first.size());
  if (!first.empty() && !last.empty()) names[len++] = ' ';
  len += last.copy(names + len, last.size());
  facts.caller.assign(names, len);
  // At most five digits, so the number tops out at 99999 and cannot overflow an int. Anything
  // else, a sign or a blank included, leaves -1, which makes the run use the default minutes.
  if (!minutes.empty() && minutes.size() <= 5 && minutes.find_first_not_of("0123456789") == std::string_view::npos) {
    facts.minutes = 0;
    for (char c : minutes) facts.minutes = facts.minutes * 10 + (c - '0');
  }
  return facts;
}

namespace {

// The caller log's line for a door that ran: how it ended and how long.
// The modem's own line says who ended a call that ended during the run.
void LogDoorEnd(const DoorRun& run, int64_t tookUs) {
  // The line is asked first: a run whose call ended is logged as that even when it also passed its
  // time limit.
  const char* how = run.line && !run.line->DoorLineAvailable() ? "the call ended during it"
                    : tookUs >= run.runLimitUs               ? "stopped at its time limit"
                                                             : "ended by itself";
  // 125000000 us gives 2 and 5, logged as "2 min 05 s".
  const int64_t minutes = tookUs / 60000000, seconds = tookUs / 1000000 % 60;
  char length[32];
  std::snprintf(length, sizeof length, "%lld min %02lld s", static_cast<long long>(minutes), static_cast<long long>(seconds));
  LogEvent("door ", run.file, " ended: ", how, ", after ", length);
}

}  // namespace

int RunDoorProgram(const PString& name, const PString& commandLine) {
  std::string file = name.Str();
  // Only a plain name in the current directory is taken; one with a slash counts as not found.
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return 2;
  const std::string path = "./" + file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno);
  struct stat st;
  // A directory can be opened for reading, so it has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return 5;
  }
  uint8_t head[4];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < 0) return DosErrorOf(errno);

  DoorRun run;
  run.file = file;
  run.commandLine = commandLine;
  run.line = doorLine && doorLine->DoorLineAvailable() ? doorLine : nullptr;
  run.limits = doorLimits;
  // A console run has no time limit; half the range leaves room to add a clock time without
  // overflow.
  run.runLimitUs = INT64_MAX / 2;
  if (run.line) {
    int64_t minutes = ReadDorinfoFacts().minutes;
    if (minutes < 0) minutes = doorLimits.defaultMinutes;
    // With the default limits, 30 minutes give 30 * 60 s + 300 s, which is 35 minutes.
    run.runLimitUs = minutes * doorLimits.minuteUs + doorLimits.extraUs;
  }

  const ProgramKind kind = ProgramKindOf(head, size_t(n));
  NativeRunner native;
  DosRunner dos;
  DoorRunner& runner = kind == ProgramKind::Native ? static_cast<DoorRunner&>(native) : dos;
  const char* where = run.line ? "on the caller's line" : "on the console";
  LogEvent("door ", file, " starts ", where);
  const int64_t startUs = PcNowUs();
  // Must exist before the runner starts anything: children already there at this point are not
  // counted as the run's.
  DoorLeftovers leftovers;
  int result = runner.Run(run);
  if (result == 0) {
    LogDoorEnd(run, PcNowUs() - startUs);
  } else {
    LogEvent("door ", file, " could not be started (", result, ")");
  }
  // Nothing the door started outlives its run: the line, the door's files
  // and the next caller's door are the board's again.
  if (int ended = leftovers.EndAll(run.limits.killGraceUs))
    LogEvent("door ", file, " left ", ended, ended == 1 ? " process" : " processes", " running: ended");
  return result;
}
