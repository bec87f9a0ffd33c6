// The caller log: line stamping, appending, and the once-only problem report.
#include "runtime/call_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "runtime/regular_file.h"

namespace {

int logFd = -1;
bool ownFd = false;   // the descriptor is ours to close (not standard error)
bool regular = false; // a regular file: a write never waits for a reader
bool reported = false;
std::string logName;
std::string logWhere;  // as LogOpen was given it
LinkRule logLinks = LinkRule::Follow;
volatile sig_atomic_t reopenAsked = 0;
std::string callFrom;

void OnReopenSignal(int) { reopenAsked = 1; }

void ReportToStderr(std::string_view message) {
  std::string line(message);
  line += '\n';
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

void (*reporter)(std::string_view) = ReportToStderr;
std::time_t SystemNow() { return std::time(nullptr); }
std::time_t (*clockNow)() = SystemNow;
size_t (*pcTranslator)(uint8_t, char*) = nullptr;

void ReportOnce(const char* what, int err) {
  if (reported) return;
  reported = true;
  std::string message = "Caller log " + logName + " " + what + " (" + OpenFailureText(err) +
                        "); the board goes on without it.";
  reporter(message);
}

// A line being put together: cut at its room, never past it.
struct LineBuffer {
  char bytes[1024];
  size_t size = 0;
  void Put(char c) {
    if (size < sizeof bytes - 1) bytes[size++] = c;  // the last byte is kept for the line end
  }
};

// "2026-12-24T09:41:07+01:00": local time, zone offset with its colon.
void PutStamp(LineBuffer& line) {
  std::time_t t = clockNow();
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[32], zone[8];
  size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  size_t z = std::strftime(zone, sizeof zone, "%z", &tm);  // +hhmm
  for (size_t i = 0; i < n; ++i) line.Put(when[i]);
  for (size_t i = 0; i < z; ++i) {
    if (z == 5 && i == 3) line.Put(':');
    line.Put(zone[i]);
  }
}

void PutPart(LineBuffer& line, const LogPart& part) {
  for (char c : part.Text()) {
    uint8_t b = uint8_t(c);
    if (part.Pc() && b >= 0x80 && pcTranslator) {
      char glyph[4];
      size_t n = pcTranslator(b, glyph);
      for (size_t i = 0; i < n && i < sizeof glyph; ++i) line.Put(glyph[i]);
    } else {
      // A control byte from a caller's text could end the line or drive the
      // terminal of whoever reads the log: each is a blank.
      line.Put(b < 0x20 || b == 0x7F ? ' ' : c);
    }
  }
}

// A line the disk took only part of (it is full, or the file at its size
// limit): the part is cut off again, so the log never holds a torn line. The
// append left the offset just past the part; the cut is made only while the
// part is still the file's end, never over what another writer added since.
void CutBackShortLine(size_t written) {
  const off_t end = lseek(logFd, 0, SEEK_CUR);
  struct stat st{};
  if (end < off_t(written) || fstat(logFd, &st) != 0 || st.st_size != end) return;
  int rc;
  do {
    rc = ftruncate(logFd, end - off_t(written));
  } while (rc != 0 && errno == EINTR);
}

}  // namespace

void LogClose() {
  if (ownFd && logFd >= 0) close(logFd);
  logFd = -1;
  ownFd = false;
  regular = false;
}

namespace {

// The log file by its name; -1 with the reason reported.
int OpenLogFile(const std::string& where, LinkRule links) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY;
  int fd = -1;
  int err = 0;
  if (links == LinkRule::Refuse) {
    err = OpenRegularFile(where, kFlags, 0644, LinkRule::Refuse, fd);
  } else {
    fd = open(where.c_str(), kFlags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) err = errno;
  }
  if (fd < 0) ReportOnce("cannot be opened", err);
  return fd;
}

void UseFd(int fd, bool own) {
  logFd = fd;
  ownFd = own;
  struct stat st{};
  regular = fstat(logFd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void LogOpen(const std::string& where, LinkRule links) {
  LogClose();
  reported = false;
  reopenAsked = 0;
  logWhere = where;
  logLinks = links;
  logName = where == "-" ? "(standard error)" : where;
  if (where == "none" || where.empty()) return;
  if (where == "-") {
    UseFd(2, false);
    return;
  }
  int fd = OpenLogFile(where, links);
  if (fd >= 0) UseFd(fd, true);
}

void LogSetCallFrom(std::string_view from) { callFrom = std::string(from); }

const std::string& LogCallFrom() { return callFrom; }

void LogInstallReopenSignal() {
  struct sigaction sa {};
  sa.sa_handler = OnReopenSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
}

void LogAskReopen() { reopenAsked = 1; }

bool LogReopenAsked() { return reopenAsked != 0; }

void LogReopenIfAsked() {
  if (!reopenAsked) return;
  reopenAsked = 0;
  // Standard error and "none" have no name to open again; a log that could
  // not be opened at the start is tried again (the SysOp may have mended it).
  if (!ownFd && logFd >= 0) return;
  if (logWhere.empty() || logWhere == "none" || logWhere == "-") return;
  reported = false;
  int fd = OpenLogFile(logWhere, logLinks);
  if (fd < 0) return;  // the old file goes on taking the lines
  if (ownFd && logFd >= 0) close(logFd);
  UseFd(fd, true);
}

bool LogIsOn() { return logFd >= 0; }

LogPart::LogPart(long long n) {
  auto r = std::to_chars(number_, number_ + sizeof number_, n);
  digits_ = uint8_t(r.ptr - number_);
}

LogPart LogPc(std::string_view pcText) {
  LogPart part(pcText);
  part.pc_ = true;
  return part;
}

void LogLine(const LogPart* parts, size_t count) {
  if (reopenAsked) LogReopenIfAsked();
  if (logFd < 0) return;
  LineBuffer line;
  PutStamp(line);
  line.Put(' ');
  for (size_t i = 0; i < count; ++i) PutPart(line, parts[i]);
  line.bytes[line.size++] = '\n';
  if (!regular) {
    // A pipe or terminal may be full: take the line only if it can go now.
    pollfd p{logFd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return;
  }
  ssize_t n;
  do {
    n = write(logFd, line.bytes, line.size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno != EAGAIN) ReportOnce("cannot be written", errno);
  } else if (size_t(n) < line.size) {
    if (regular) CutBackShortLine(size_t(n));
    ReportOnce("cannot be written", ENOSPC);
  }
}

void SetLogProblemReporter(void (*report)(std::string_view message)) {
  reporter = report ? report : ReportToStderr;
}

void SetLogClock(std::time_t (*now)()) { clockNow = now ? now : SystemNow; }

void SetLogPcTranslator(size_t (*translate)(uint8_t pcByte, char* out)) { pcTranslator = translate; }
