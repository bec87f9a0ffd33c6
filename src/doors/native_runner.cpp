// Native door runner: fork and exec with no shell, the command line split
// on blanks into arguments.
#include "doors/native_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "doors/door_join.h"
#include "doors/door_process.h"
#include "doors/door_screen_run.h"
#include "pc/console.h"

namespace {

// How long the door's last output may take to reach the line after the
// door has ended.
constexpr int64_t kDrainUs = 2LL * 1000000;

// A program's argument list: its name, then the words of a command line
// (at most 255 bytes, so at most 128 words) in a fixed buffer.
struct ArgList {
  char words[256];
  char* argv[130];
  ArgList(char* name, std::string_view commandLine) {
    size_t len = commandLine.copy(words, sizeof words - 1);
    words[len] = '\0';
    size_t n = 0;
    argv[n++] = name;
    for (size_t i = 0; i < len && n + 1 < std::size(argv);) {
      while (i < len && words[i] == ' ') words[i++] = '\0';
      if (i == len) break;
      argv[n++] = words + i;
      while (i < len && words[i] != ' ') ++i;
    }
    argv[n] = nullptr;
  }
};

// The mode a telnet or ssh server gives a login terminal.
void MakeLoginTerminal(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  t.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  // The line brings a caller's erase key as backspace, whatever his
  // terminal sends.
  t.c_cc[VERASE] = 0x08;
  tcsetattr(fd, TCSANOW, &t);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(fd, TIOCSWINSZ, &ws);
}

}  // namespace

int NativeRunner::Run(const DoorRun& run) {
  const std::string path = "./" + run.file;
  if (access(path.c_str(), X_OK) != 0) return DosErrorOf(errno);

  std::string argv0 = run.file;
  ArgList args(argv0.data(), run.commandLine.View());

  const bool onCallerLine = run.line != nullptr;
  int master = -1, slave = -1;
  if (onCallerLine) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 8;
    MakeLoginTerminal(slave);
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
  // An attached console's terminal is the SysOp's for the child too.
  int termIn = -1, termOut = -1;
  std::string termType;
  const bool attachedTerminal = !onCallerLine && ConChildTerminal(termIn, termOut, termType);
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
      setenv("COLUMNS", "80", 1);
      setenv("LINES", "25", 1);
    } else if (attachedTerminal) {
      dup2(termIn, 0);
      dup2(termOut, 1);
      dup2(termOut, 2);
      if (!termType.empty()) setenv("TERM", termType.c_str(), 1);
    }
    execv(path.c_str(), args.argv);
    int e = errno;
    ssize_t w = write(errPipe[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }

  int result = 0;
  close(errPipe[1]);
  if (slave >= 0) close(slave);
  if (pid < 0) {
    result = DosErrorOf(errno);
  } else {
    int childErr = 0;
    ssize_t n;
    do {
      n = read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    DoorProcess process(pid, onCallerLine);
    if (n == sizeof childErr) {
      result = DosErrorOf(childErr);
      while (!process.Ended()) RunWhileChildRuns(-1, 20000);
    } else {
      std::optional<DoorJoin> join;
      std::optional<DoorScreenRun> screen;
      if (onCallerLine) {
        join.emplace(run.line, master);
        screen.emplace(*join, run);
      }
      DoorWaitHooks hooks;
      hooks.wakeFd = [&] { return join && master >= 0 && !join->OutputEnded() ? master : -1; };
      hooks.callerGone = [&] {
        // Closing the master hangs up the door's terminal (SIGHUP).
        join->Detach();
        close(master);
        master = -1;
      };
      WaitForDoor(process, run, join ? &*join : nullptr, hooks);
      if (join && master >= 0) {
        // What the door wrote last may still be on its way through the pty:
        // the line carries it to the caller until the pty reports its end
        // (a grandchild still holding the terminal gets a short while).
        const int64_t until = PcNowUs() + kDrainUs;
        while (!join->OutputEnded() && !join->LineDropped() && PcNowUs() < until) RunWhileChildRuns(master, 20000);
        join->Detach();
      }
      if (screen) screen->End();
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
