// The caller log: line stamping, appending, and the once-only problem report.
#include "runtime/call_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

int logFd = -1;
bool ownFd = false;   // the descriptor is ours to close (not standard error)
bool regular = false; // a regular file: a write never waits for a reader
bool reported = false;
std::string logName;

void ReportToStderr(std::string_view message) {
  std::string line(message);
  line += '\n';
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

void (*reporter)(std::string_view) = ReportToStderr;
std::time_t SystemNow() { return std::time(nullptr); }
std::time_t (*clockNow)() = SystemNow;
std::string (*pcTranslator)(std::string_view) = nullptr;

void ReportOnce(const char* what, int err) {
  if (reported) return;
  reported = true;
  std::string message = "Caller log " + logName + " " + what + " (" + std::strerror(err) +
                        "); the board goes on without it.";
  reporter(message);
}

// "2026-12-24T09:41:07+01:00": local time, zone offset with its colon.
std::string Stamp() {
  std::time_t t = clockNow();
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[32], zone[8];
  size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  size_t z = std::strftime(zone, sizeof zone, "%z", &tm);  // +hhmm
  std::string s(when, n);
  if (z == 5) {
    s.append(zone, 3);
    s += ':';
    s.append(zone + 3, 2);
  } else {
    s.append(zone, z);
  }
  return s;
}

}  // namespace

void LogClose() {
  if (ownFd && logFd >= 0) close(logFd);
  logFd = -1;
  ownFd = false;
  regular = false;
}

void LogOpen(const std::string& where) {
  LogClose();
  reported = false;
  logName = where == "-" ? "(standard error)" : where;
  if (where == "none" || where.empty()) return;
  if (where == "-") {
    logFd = 2;
  } else {
    int fd = open(where.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
      ReportOnce("cannot be opened", errno);
      return;
    }
    logFd = fd;
    ownFd = true;
  }
  struct stat st{};
  regular = fstat(logFd, &st) == 0 && S_ISREG(st.st_mode);
}

bool LogIsOn() { return logFd >= 0; }

void LogEvent(std::string_view text) {
  if (logFd < 0) return;
  std::string line = Stamp();
  line += ' ';
  // A control byte from a caller's text could end the line or drive the
  // terminal of whoever reads the log: each is a blank.
  for (char c : text) line += (uint8_t(c) < 0x20 || c == 0x7F) ? ' ' : c;
  line += '\n';
  if (!regular) {
    // A pipe or terminal may be full: take the line only if it can go now.
    pollfd p{logFd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return;
  }
  ssize_t n;
  do {
    n = write(logFd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EAGAIN) ReportOnce("cannot be written", errno);
  } else if (size_t(n) < line.size()) {
    ReportOnce("cannot be written", ENOSPC);
  }
}

void SetLogProblemReporter(void (*report)(std::string_view message)) {
  reporter = report ? report : ReportToStderr;
}

void SetLogClock(std::time_t (*now)()) { clockNow = now ? now : SystemNow; }

std::string LogPcText(std::string_view pcText) {
  return pcTranslator ? pcTranslator(pcText) : std::string(pcText);
}

void SetLogPcTranslator(std::string (*translate)(std::string_view pcText)) { pcTranslator = translate; }
