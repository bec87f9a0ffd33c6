// Door runs: the program run's dispatch to the native and DOS runners, and
// what every run takes from DORINFO1.DEF.
#include "doors/door_run.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "doors/door_leftovers.h"
#include "doors/dos_runner.h"
#include "doors/native_runner.h"
#include "doors/program_kind.h"
#include "modem/door_line.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/call_log.h"

namespace {

DoorLine* doorLine = nullptr;
DoorLimits doorLimits;

std::string WithoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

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
    default:
      return 5;
  }
}

DorinfoFacts ReadDorinfoFacts() {
  DorinfoFacts facts;
  std::ifstream in("DORINFO1.DEF", std::ios::binary);
  std::string line;
  for (int n = 1; n <= 12 && std::getline(in, line); ++n) {
    line = WithoutLineEnd(line);
    if (n == 4 && line.size() == 4 && line.compare(0, 3, "COM") == 0 && line[3] >= '1' && line[3] <= '4')
      facts.com = line[3] - '0';
    if (n == 7) facts.caller = line;
    if (n == 8 && !line.empty()) facts.caller += facts.caller.empty() ? line : " " + line;
    if (n == 12 && !line.empty() && line.size() <= 5 && line.find_first_not_of("0123456789") == std::string::npos)
      facts.minutes = std::stoi(line);
  }
  return facts;
}

namespace {

// The caller log's line for a door that ran: how it ended and how long.
// The modem's own line says who ended a call that ended during the run.
std::string DoorEndText(const DoorRun& run, int64_t tookUs) {
  const char* how = run.line && !run.line->DoorLineAvailable() ? "the call ended during it"
                    : tookUs >= run.runLimitUs               ? "stopped at its time limit"
                                                             : "ended by itself";
  const int64_t minutes = tookUs / 60000000, seconds = tookUs / 1000000 % 60;
  char length[32];
  std::snprintf(length, sizeof length, "%lld min %02lld s", static_cast<long long>(minutes), static_cast<long long>(seconds));
  return "door " + run.file + " ended: " + how + ", after " + length;
}

}  // namespace

int RunDoorProgram(const PString& name, const PString& commandLine) {
  std::string file = name.Str();
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return 2;
  const std::string path = "./" + file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosErrorOf(errno);
  struct stat st;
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
  run.runLimitUs = INT64_MAX / 2;
  if (run.line) {
    int64_t minutes = ReadDorinfoFacts().minutes;
    if (minutes < 0) minutes = doorLimits.defaultMinutes;
    run.runLimitUs = minutes * doorLimits.minuteUs + doorLimits.extraUs;
  }

  const ProgramKind kind = ProgramKindOf(head, size_t(n));
  NativeRunner native;
  DosRunner dos;
  DoorRunner& runner = kind == ProgramKind::Native ? static_cast<DoorRunner&>(native) : dos;
  const char* where = run.line ? "on the caller's line" : "on the console";
  LogEvent("door " + file + " starts " + where);
  const int64_t startUs = PcNowUs();
  DoorLeftovers leftovers;
  int result = runner.Run(run);
  LogEvent(result == 0 ? DoorEndText(run, PcNowUs() - startUs)
                       : "door " + file + " could not be started (" + std::to_string(result) + ")");
  // Nothing the door started outlives its run: the line, the door's files
  // and the next caller's door are the board's again.
  if (int ended = leftovers.EndAll(run.limits.killGraceUs))
    LogEvent("door " + file + " left " + std::to_string(ended) + (ended == 1 ? " process" : " processes") +
             " running: ended");
  return result;
}
