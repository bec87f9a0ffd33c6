// The board program run under a pseudo-terminal.
#include "board_process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include "child_process.h"
#include "support/ready_board.h"

using Clock = E2eClock;

// Only a reference to the directory is kept, so it must outlive the board. Nothing runs until
// Start.
Board::Board(const BoardDir& dir, ConsoleMode mode, std::vector<std::string> args)
    : dir_(dir), mode_(mode), args_(std::move(args)) {
  utf8_ = true;
}

Board::~Board() {
  Kill();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Makes one attempt with a new terminal and newly picked ports, and clears what an earlier attempt
// left, so that Start does not judge this one by old output.
bool Board::Spawn() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  // The board gets the terminal as descriptors 0 to 2, since dup2 copies do not carry this flag;
  // the two originals close at its exec. The test keeps its own slave open, so ConsoleModes still
  // works after the board has ended.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Read before the fork, so the board cannot have changed the modes yet.
  tcgetattr(slave_, &original_);
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {BuildDir() + "/qfbbs",
                                   mode_ == ConsoleMode::Tty ? "--console=tty" : "--console=plain",
                                   "--listen=127.0.0.1:" + std::to_string(port_)};
  for (const std::string& a : args_) {
    if (a == "--web") {
      webPort_ = FreeLoopbackPort();
      argv.push_back("--web=127.0.0.1:" + std::to_string(webPort_));
    } else if (a == "--raw") {
      rawPort_ = FreeLoopbackPort();
      argv.push_back("--raw=127.0.0.1:" + std::to_string(rawPort_));
    } else if (a == "--ssh") {
      sshPort_ = FreeLoopbackPort();
      argv.push_back("--ssh=127.0.0.1:" + std::to_string(sshPort_));
    } else {
      argv.push_back(a);
    }
  }

  std::vector<std::string> env = ChildEnvironment("screen");
  seen_.clear();
  mark_ = 0;
  screen_ = ScreenModel();
  reaped_ = false;
  exitStatus_ = -1;
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // A new session lets the child take the slave as its controlling terminal. It also makes pid_
    // the process group id, which the group kill relies on.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (chdir(dir_.Path().c_str()) != 0) _exit(126);
    Exec(argv, env);
  }
  return true;
}

bool Board::Start() {
  // Only a "cannot listen" failure is tried again, up to five times. The wait needs six bytes
  // because "qfbbs:" is that long: with fewer, an error line cannot be told from console text.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!Spawn()) return false;
    // The listener is made before the console says anything, so the first
    // output other than an error tells that the port was ours.
    auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (Running() && MsLeft(deadline) > 0 && (seen_.size() < 6 || seen_.rfind("qfbbs:", 0) == 0)) Pump(50);
    if (Running()) return true;
    // The board has ended; what it last wrote is read out first, or the reason looked for below
    // could be missed.
    while (Pump(50)) {
    }
    if (seen_.find("cannot listen") == std::string::npos) break;
  }
  Fail("the board did not start");
  return false;
}

void Board::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = uint16_t(rows);
  ws.ws_col = uint16_t(cols);
  // The model is replaced before the size changes, so the redraw that follows is fed to the new
  // one.
  screen_ = ScreenModel(rows, cols);
  mark_ = seen_.size();
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool Board::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Looked at without reaping first: while the ended board is not waited
  // for, its process group id cannot pass to another process, so the kill
  // that leaves no stray program of its group behind hits only its own.
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 while the child still runs, leaving si_pid 0, hence the
  // second test. The first call that finds the board ended reaps it through Kill, which fills
  // exitStatus_.
  if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) return true;
  Kill();
  return false;
}

// True means that reading again may bring more: bytes came or the board is alive. False comes once
// it has ended and nothing is left.
bool Board::Read(int ms) {
  if (master_ < 0) return false;
  bool alive = Running();
  // After the end only what is still buffered is taken, without waiting.
  pollfd p{master_, POLLIN, 0};
  // Capped so that an end is noticed soon: Read(5000) polls for at most 100 ms.
  int wait = alive ? std::min(ms, 100) : 0;
  if (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      seen_.append(buf, size_t(n));
      if (mode_ == ConsoleMode::Tty) screen_.Feed(std::string_view(buf, size_t(n)));
      return true;
    }
  }
  return alive;
}

int Board::WaitExit(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Running() && MsLeft(deadline) > 0) Pump(100);
  // Takes the output still buffered after the end, so Received is complete; skipped when the time
  // ran out with the board running.
  while (!Running() && Pump(0)) {
  }
  if (!reaped_) {
    Fail("the board did not end");
    Kill();
    return -1;
  }
  return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
}

void Board::Signal(int sig) {
  // Once reaped, the process id may belong to another program.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

void Board::Kill() {
  if (pid_ <= 0 || reaped_) return;
  exitStatus_ = KillGroupAndReap(pid_);
  reaped_ = true;
}

void Board::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      // Reading the board's output before trying again keeps a board blocked on a full terminal
      // from holding up this write.
      Pump(10);
    }
  }
}

void Board::FunctionKey(int n) {
  static const char* const kKeys[] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~"};
  // Key 5 sends kKeys[4], "\x1b[15~"; a number outside 1 to 6 sends nothing.
  if (n >= 1 && n <= 6) Key(kKeys[n - 1]);
}

void Board::BeforeKey() {
  constexpr int kKeyGapMs = 50;
  auto until = Clock::now() + std::chrono::milliseconds(kKeyGapMs);
  // The gap is spent reading, not sleeping, so the echo of the key before is taken in meanwhile.
  while (MsLeft(until) > 0 && Pump(MsLeft(until))) {
  }
}

// Looks at the screen as it stands, so text already there succeeds at once, and text drawn over
// between two looks is missed.
bool Board::WaitForScreen(std::string_view text, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (screen_.Text().find(text) != std::string::npos) return true;
    int left = MsLeft(deadline);
    if (left == 0 || !Pump(left)) {
      if (screen_.Text().find(text) != std::string::npos) return true;
      Fail("waited for \"" + std::string(text) + "\" on the screen");
      return false;
    }
  }
}

std::string Board::Shown() const { return mode_ == ConsoleMode::Tty ? screen_.Text() : TextStream::Shown(); }

termios Board::ConsoleModes() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return t;
}
