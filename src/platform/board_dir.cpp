// One board per directory, and the caller log's place in the board's life.
#include "platform/board_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "host/line_charset.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"

namespace {

constexpr const char* kLockName = "qfbbs.lock";
int lockFd = -1;  // held open for the board's life: closing it would drop the lock

// The lock's holder, as the kernel knows it; else the number it wrote.
int HolderPid(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0) return probe.l_pid;
  char buf[32] = {};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  return n > 0 ? std::atoi(buf) : 0;
}

// A log problem waits for the board's screen: written into the console
// window at the next device service, never from inside whatever was logging.
std::string pendingReport;

class LogReportDevice : public PcDevice {
 public:
  int64_t NextEventUs() const override { return pendingReport.empty() ? kPcNever : 0; }
  void Advance(int64_t) override {
    if (pendingReport.empty()) return;
    std::string text = "\xfe " + pendingReport;
    pendingReport.clear();
    ConWriteLn(text);
  }
};
LogReportDevice logReportDevice;

// A caller's name in the log: plain ASCII as it is, the PC's other bytes
// as the glyphs the console shows for them.
void ReportOnConsole(std::string_view message) {
  pendingReport = std::string(message);
  PcActivity();
}

ExitProcType savedExitProc = nullptr;

void LogBoardEnd() {
  ExitProc = savedExitProc;
  if (ExitCode > 128) {
    int sig = ExitCode - 128;
    const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT" : "a signal";
    LogEvent(std::string("board ended by ") + name);
  } else {
    LogEvent("board ended, exit code " + std::to_string(ExitCode));
  }
  LogClose();
}

}  // namespace

bool LockBoardDirectory(int& holderPid) {
  holderPid = 0;
  int fd = open(kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return true;  // a directory we cannot write: the board's own files will say so
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    holderPid = HolderPid(fd);
    close(fd);
    return false;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    ssize_t ignored = pwrite(fd, pid.data(), pid.size(), 0);
    (void)ignored;
  }
  lockFd = fd;
  return true;
}

std::string AnotherBoardMessage(int holderPid) {
  return "Another board is running in this directory (process " + std::to_string(holderPid) + ").";
}

void StartCallerLog(const std::string& where, LinkRule links) {
  SetLogProblemReporter(ReportOnConsole);
  SetLogPcTranslator(LineHighGlyph);
  PcAddDevice(&logReportDevice);
  LogOpen(where, links);
  char cwd[4096];
  std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "?";
  LogEvent("board started in " + dir + " (process " + std::to_string(getpid()) + ")");
  savedExitProc = ExitProc;
  ExitProc = LogBoardEnd;
}
