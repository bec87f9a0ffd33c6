// A native door or maintenance program as a child process, on the caller's
// line (a pseudo-terminal) or the SysOp's terminal.
#include "doors/native_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "doors/door_join.h"
#include "modem/door_line.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace {

DoorLine* doorLine = nullptr;

// A door whose caller has hung up gets this long to notice before it is
// asked to stop, and as long again before it is killed.
constexpr int64_t kHangUpGraceUs = 10LL * 1000000;

// DOS error codes of a program that cannot be started.
int DosError(int err) {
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
      return 8;
    case ENOEXEC:
    case ELIBBAD:
      return 11;
    default:
      return 5;
  }
}

std::vector<std::string> SplitOnBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Waits for the child while the machine goes on; reports the caller's
// hang-up to a door by closing its terminal, and stops a door that does not
// end after that.
class ChildWatch : public PcDevice {
 public:
  explicit ChildWatch(pid_t pid) : pid_(pid) {
    pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
  }
  ~ChildWatch() override {
    if (pidfd_ >= 0) close(pidfd_);
  }
  int64_t NextEventUs() const override { return pidfd_ >= 0 ? kPcNever : nextCheckUs_; }
  void Advance(int64_t now) override {
    nextCheckUs_ = now + 20000;
    Check();
  }
  void CollectFds(std::vector<pollfd>& fds) override {
    if (pidfd_ < 0 || done_) return;
    index_ = fds.size();
    fds.push_back(pollfd{pidfd_, POLLIN, 0});
  }
  void HandleFds(const std::vector<pollfd>& fds) override {
    if (pidfd_ >= 0 && !done_ && index_ < fds.size() && fds[index_].fd == pidfd_ && fds[index_].revents) Check();
  }
  bool Done() {
    if (!done_) Check();
    return done_;
  }

 private:
  void Check() {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      done_ = true;
      PcActivity();
    }
  }
  pid_t pid_;
  int pidfd_ = -1;
  size_t index_ = 0;
  bool done_ = false;
  int64_t nextCheckUs_ = 0;
};

// How long the door's last output may take to reach the line after the
// door has ended.
constexpr int64_t kDrainUs = 2LL * 1000000;

// Runs the machine for a while as a child process goes on. On the virtual
// clock time must not race ahead of the real child: it moves in small steps,
// each waiting in real time for the door's terminal (fd) or 5 ms.
void RunWhileChildRuns(int fd, int64_t realStepUs) {
  if (PcClockIsVirtual()) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5);
    PcRunUntil(PcNowUs() + 5000, false);
  } else {
    PcRunUntil(PcNowUs() + realStepUs, true);
  }
}

void MakeRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  // The door sets its own modes; start it on a line that passes bytes as a
  // serial port would, with the usual control characters still in place.
  t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_cflag |= CS8;
  tcsetattr(fd, TCSANOW, &t);
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ioctl(fd, TIOCSWINSZ, &ws);
}

}  // namespace

void SetDoorLine(DoorLine* line) { doorLine = line; }

int RunNativeProgram(const PString& name, const PString& commandLine) {
  std::string file = name.Str();
  if (file.empty() || file.find('/') != std::string::npos) return 2;
  std::string path = "./" + file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DosError(errno);
  if (S_ISDIR(st.st_mode)) return 5;
  if (access(path.c_str(), X_OK) != 0) return DosError(errno);

  std::vector<std::string> words = SplitOnBlanks(commandLine.View());
  std::vector<char*> argv;
  argv.push_back(file.data());
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const bool onCallerLine = doorLine && doorLine->DoorLineAvailable();
  int master = -1, slave = -1;
  if (onCallerLine) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 8;
    MakeRaw(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }

  // Exec failures come back through a pipe that the exec closes.
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    if (master >= 0) close(master), close(slave);
    return 8;
  }

  // While the child has the SysOp's terminal, his ^C is for the child.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (!onCallerLine) {
    ConSuspend();
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
  }

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (onCallerLine) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      setenv("TERM", "ansi", 1);
    }
    execv(path.c_str(), argv.data());
    int e = errno;
    ssize_t w = write(errPipe[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }

  int result = 0;
  close(errPipe[1]);
  if (slave >= 0) close(slave);
  if (pid < 0) {
    result = DosError(errno);
  } else {
    int childErr = 0;
    ssize_t n;
    do {
      n = read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof childErr) {
      result = DosError(childErr);
      int status;
      waitpid(pid, &status, 0);
    } else {
      std::optional<DoorJoin> join;
      if (onCallerLine) join.emplace(doorLine, master);
      ChildWatch watch(pid);
      PcAddDevice(&watch);
      int64_t hungUpAt = -1;
      int stage = 0;
      while (!watch.Done()) {
        RunWhileChildRuns(join && master >= 0 && !join->OutputEnded() ? master : -1, 100000);
        if (!join) continue;
        if (hungUpAt < 0 && join->LineDropped()) {
          // The caller is gone: hang up the door's terminal.
          hungUpAt = PcNowUs();
          join->Detach();
          close(master);
          master = -1;
        }
        if (hungUpAt >= 0 && stage < 2 && PcNowUs() - hungUpAt > kHangUpGraceUs * (stage + 1)) {
          kill(pid, stage == 0 ? SIGTERM : SIGKILL);
          ++stage;
        }
      }
      PcRemoveDevice(&watch);
      if (join && master >= 0) {
        // What the door wrote last may still be on its way through the pty:
        // the line carries it to the caller until the pty reports its end
        // (a grandchild still holding the terminal gets a short while).
        const int64_t until = PcNowUs() + kDrainUs;
        while (!join->OutputEnded() && !join->LineDropped() && PcNowUs() < until) RunWhileChildRuns(master, 20000);
        join->Detach();
      }
    }
  }
  close(errPipe[0]);
  if (master >= 0) close(master);
  if (!onCallerLine) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    ConResume();
  }
  return result;
}
