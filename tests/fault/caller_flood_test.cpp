// A flood of callers while a call is up, on the real program with its
// telnet line on 127.0.0.1: each of them is told the line is busy and let
// go, and the caller on line sees not one byte of it and finishes his call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fault/fault_util.h"
#include "support/board_harness.h"
#include "support/ready_board.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program beside this test's folder in the build tree.
std::string ProgramPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/qfbbs";
}

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Telnet commands taken out of what a peer sent: the data bytes only.
std::string TelnetData(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = uint8_t(in[i]);
    if (c != 0xFF) {
      out += char(c);
    } else if (i + 1 < in.size() && uint8_t(in[i + 1]) == 0xFF) {
      out += char(0xFF);
      ++i;
    } else if (i + 1 < in.size() && uint8_t(in[i + 1]) >= 0xFB) {
      i += 2;  // WILL, WONT, DO, DONT and their option
    } else {
      ++i;
    }
  }
  return out;
}

// Reads what is there within the time; false at the end of the stream.
bool ReadFor(int fd, std::string& into, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, size_t(n));
  }
}

// Reads until the data holds text (after `from`); false on timeout or end.
bool ReadUntil(int fd, std::string& raw, const std::string& text, size_t& from, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::string data = TelnetData(raw);
    size_t at = data.find(text, from);
    if (at != std::string::npos) {
      from = at + text.size();
      return true;
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0 || !ReadFor(fd, raw, std::min(left, 200))) return false;
  }
}

struct RunningBoard {
  pid_t pid = -1;
  int consoleFd = -1;  // the plain console's output
  int keysFd = -1;     // its keyboard
  std::string console;

  // Ends the program (SIGTERM, as a service manager would) and waits for it;
  // a program that does not end within seconds is killed. Also when a test
  // stops half-way.
  int Stop() {
    int status = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      auto end = Clock::now() + std::chrono::seconds(10);
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      pid = -1;
    }
    return status;
  }
  ~RunningBoard() {
    Stop();
    if (consoleFd >= 0) close(consoleFd);
    if (keysFd >= 0) close(keysFd);
  }
};

void StartBoard(RunningBoard& b, const std::string& dir, uint16_t port) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return;
  std::string listen = "--listen=127.0.0.1:" + std::to_string(port);
  std::string program = ProgramPath();
  std::fflush(nullptr);
  b.pid = fork();
  if (b.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(97);
    execl(program.c_str(), "qfbbs", "--console=plain", listen.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  close(out[1]);
  close(in[0]);
  b.consoleFd = out[0];
  b.keysFd = in[1];
}

// Each key on its own, as a person types.
void TypeSlowly(int fd, const std::string& keys) {
  for (char c : keys) {
    ASSERT_EQ(write(fd, &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// The real program in a board directory of its own, with a caller on its
// line at the first question.
struct BoardWithCaller {
  BoardHarness dir;  // only its folder and files: the real program runs there
  RunningBoard board;
  uint16_t port = 0;
  size_t seen = 0;  // the console, read up to here
  int caller = -1;
  std::string raw;  // what the caller received, read up to from
  size_t from = 0;

  ~BoardWithCaller() {
    if (caller >= 0) close(caller);
  }
  void Start() {
    std::string program = ProgramPath();
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0) << "the program is built with the tests: " << program;
    dir.SetUpBoard();
    dir.WriteFile("QFMAINT.EXE", "#!/bin/sh\nexit 0\n");  // today's maintenance, on the real clock
    chmod(dir.Path("QFMAINT.EXE").c_str(), 0755);
    port = uint16_t(FreeLoopbackPort());
    StartBoard(board, dir.Dir(), port);
    ASSERT_GT(board.pid, 0);
    ASSERT_TRUE(ReadUntil(board.consoleFd, board.console, "System ready for calls", seen, 20000)) << board.console;
    caller = Connect(port);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(ReadUntil(caller, raw, "Do you want ANSI graphics?[Y/N]: ", from, 20000)) << TelnetData(raw);
  }
};

TEST(CallerFlood, BusyCallersAreSentAwayAndTheCallGoesOn) {
  BoardWithCaller b;
  ASSERT_NO_FATAL_FAILURE(b.Start());
  const uint16_t port = b.port;
  RunningBoard& board = b.board;
  const int caller = b.caller;
  std::string& raw = b.raw;
  size_t& from = b.from;
  size_t& seen = b.seen;

  // The flood, while the board waits for the caller's answer. Half of the
  // callers talk first, as telnet clients do, with their own offers.
  const std::string busy = "The line is busy. Please call again later.\r\n";
  const std::string offers = "\xff\xfb\x18\xff\xfb\x1f\xff\xfd\x01hello";
  std::vector<int> flood;
  for (int i = 0; i < 100; ++i) {
    int fd = Connect(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    if (i % 2) {
      ASSERT_EQ(write(fd, offers.data(), offers.size()), ssize_t(offers.size()));
    }
    flood.push_back(fd);
  }
  for (size_t i = 0; i < flood.size(); ++i) {
    std::string got;
    bool open = true;
    for (auto end = Clock::now() + std::chrono::seconds(10); open && Clock::now() < end;)
      open = ReadFor(flood[i], got, 100);
    EXPECT_FALSE(open) << "busy caller " << i << " was not let go";
    EXPECT_EQ(TelnetData(got), busy) << "busy caller " << i;
    close(flood[i]);
  }

  // Not one byte of it reached the caller on line.
  ReadFor(caller, raw, 500);
  EXPECT_EQ(TelnetData(raw).substr(from), "");
  // His call goes on: log-on as the SysOp and log-off, each reply typed once
  // its prompt has come.
  const std::pair<const char*, const char*> replies[] = {
      {"Newspaper?", ""},        {": ", "N\r"},         {" name: ", "SYSTEM\r"},
      {" name : ", "OPERATOR\r"}, {"[Y/N]: ", "Y\r"},     {"Enter your password: ", "SECRET\r"},
      {"Enter your choice: ", "O\r"}, {"Thanks for calling,", ""},
  };
  TypeSlowly(caller, "N\r");
  for (const auto& [prompt, keys] : replies) {
    ASSERT_TRUE(ReadUntil(caller, raw, prompt, from, 10000)) << TelnetData(raw);
    TypeSlowly(caller, keys);
  }
  std::string rest;
  bool open = true;
  for (auto end = Clock::now() + std::chrono::seconds(10); open && Clock::now() < end;) open = ReadFor(caller, rest, 100);
  EXPECT_FALSE(open) << "the board did not hang up after the log-off";
  close(caller);
  b.caller = -1;

  ASSERT_TRUE(ReadUntil(board.consoleFd, board.console, " Ready for calls", seen, 10000)) << board.console;
  int status = board.Stop();
  // The exit chain runs, then the signal ends the process as it would have.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the board did not end on SIGTERM: " << status;
  ReadFor(board.consoleFd, board.console, 200);
  // One call was answered, no more.
  EXPECT_EQ(CountOf(board.console, "Ring detected"), 1u) << board.console;
  DataCheckReport report = CheckDir(b.dir.Dir());
  EXPECT_TRUE(report.problems.empty()) << Describe(report);
}

// A burst of callers all at once who say nothing: each is told the line is
// busy at once. (A short listen queue left those beyond it connected to
// nobody until they typed, the kernel holding them in its queue.)
TEST(CallerFlood, EveryCallerOfABurstIsToldTheLineIsBusy) {
  BoardWithCaller b;
  ASSERT_NO_FATAL_FAILURE(b.Start());

  constexpr int kBurst = 500;
  std::vector<pollfd> burst;
  for (int i = 0; i < kBurst; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(b.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // under way; EINPROGRESS
    burst.push_back(pollfd{fd, POLLIN, 0});
  }
  const std::string busy = "The line is busy.";
  std::vector<std::string> got(kBurst);
  int open = kBurst;
  for (auto end = Clock::now() + std::chrono::seconds(15); open > 0 && Clock::now() < end;) {
    if (poll(burst.data(), burst.size(), 100) <= 0) continue;
    for (int i = 0; i < kBurst; ++i) {
      if (burst[i].fd < 0 || !burst[i].revents) continue;
      char buf[512];
      ssize_t n = read(burst[i].fd, buf, sizeof buf);
      if (n > 0) got[i].append(buf, size_t(n));
      if (n <= 0 && errno == EAGAIN) continue;
      if (n <= 0 || TelnetData(got[i]).find(busy) != std::string::npos) {
        close(burst[i].fd);
        burst[i].fd = -1;
        --open;
      }
    }
  }
  int told = 0;
  for (int i = 0; i < kBurst; ++i) {
    if (TelnetData(got[i]).find(busy) != std::string::npos) ++told;
    if (burst[i].fd >= 0) close(burst[i].fd);
  }
  EXPECT_EQ(told, kBurst);
  // The caller on line saw none of it.
  ReadFor(b.caller, b.raw, 300);
  EXPECT_EQ(TelnetData(b.raw).substr(b.from), "");
}

}  // namespace
