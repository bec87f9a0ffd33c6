// One board per directory, and the caller log's place in the board's life.
#include "platform/board_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/line_charset.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"
#include "runtime/regular_file.h"

namespace {

constexpr const char* kLockName = "qfbbs.lock";
int lockFd = -1;  // held open for the board's life: closing it would drop the lock

// Who holds the lock on fd: -1 for nobody; else its process number as the
// kernel knows it, or the number it wrote into the file (0 when neither says).
int Holder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return -1;
  if (probe.l_pid > 0) return probe.l_pid;
  char buf[32] = {};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  return n > 0 ? std::max(std::atoi(buf), 0) : 0;
}

std::string CannotLockMessage(const std::string& reason) {
  return std::string("The board's lock file ") + kLockName + " cannot be taken (" + reason +
         "); the board does not start without it.";
}

// A log problem waits for the board's screen: written into the console
// window at the next device service, never from inside whatever was logging.
std::string pendingReport;

class LogReportDevice : public PcDevice {
 public:
  // Also the log's reopen after a rotation (SIGUSR1), done here at once
  // rather than with the next line, so the renamed file is let go of.
  int64_t NextEventUs() const override { return pendingReport.empty() && !LogReopenAsked() ? kPcNever : 0; }
  void Advance(int64_t) override {
    LogReopenIfAsked();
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
  if (!StopReason().empty()) {
    LogEvent("board stopped: " + StopReason());
  } else if (ExitCode > 128) {
    int sig = ExitCode - 128;
    const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT" : "a signal";
    LogEvent(std::string("board ended by ") + name);
  } else {
    LogEvent("board ended, exit code " + std::to_string(ExitCode));
  }
  LogClose();
}

}  // namespace

bool LockBoardDirectory(std::string& refusal) {
  int fd = -1;
  // The board's own file: never a link (the lock would then be taken on,
  // and the pid written into, whatever the link points to).
  if (int err = OpenRegularFile(kLockName, O_RDWR | O_CREAT, 0644, LinkRule::Refuse, fd)) {
    refusal = CannotLockMessage(OpenFailureText(err));
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    const int err = errno;
    refusal = err == EAGAIN || err == EACCES ? AnotherBoardMessage(std::max(Holder(fd), 0)) : CannotLockMessage(std::strerror(err));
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

std::string LockFileProblem() {
  struct stat st {};
  if (lstat(kLockName, &st) != 0 && errno == ENOENT) return "";
  int fd = -1;
  if (int err = OpenRegularFile(kLockName, O_RDWR, 0, LinkRule::Refuse, fd)) return OpenFailureText(err);
  close(fd);
  return "";
}

int LockHolder() {
  int fd = -1;
  if (OpenRegularFile(kLockName, O_RDONLY, 0, LinkRule::Refuse, fd) != 0) return 0;
  const int holder = Holder(fd);
  close(fd);
  return holder < 0 ? 0 : std::max(holder, 1);
}

std::string AnotherBoardMessage(int holderPid) {
  return "Another board is running in this directory (process " + std::to_string(holderPid) + ").";
}

void StartCallerLog(const std::string& where, LinkRule links) {
  SetLogProblemReporter(ReportOnConsole);
  SetLogPcTranslator(LineHighGlyph);
  PcAddDevice(&logReportDevice);
  LogOpen(where, links);
  LogInstallReopenSignal();
  char cwd[4096];
  std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "?";
  LogEvent("board started in " + dir + " (process " + std::to_string(getpid()) + ")");
  savedExitProc = ExitProc;
  ExitProc = LogBoardEnd;
}
