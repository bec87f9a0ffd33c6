// Doors as the SysOp drops them in, run by the built board: a native door
// that is a shell script reads a line and answers on a login-like terminal,
// with a telnet caller and with a raw TCP client; a DOS door at a local
// call without a display says so and counts as not started; a DOS
// maintenance program runs headless at the first start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// A caller without telnet: bytes as they are both ways, Enter as CR (a
// terminal in raw mode). The modem's telnet offers arrive unanswered.
class RawCaller : public TextStream {
 public:
  explicit RawCaller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "raw caller: cannot connect";
  }
  ~RawCaller() override { close(fd_); }
  void Send(std::string_view bytes) override {
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) ADD_FAILURE() << "raw send";
  }

 protected:
  bool Read(int ms) override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, std::min(ms, 100)) <= 0) return true;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    seen_.append(buf, size_t(n));
    return true;
  }
  std::string Name() const override { return "raw caller"; }

 private:
  int fd_ = -1;
};

std::string TestDoor(const std::string& name) {
  std::ifstream in(std::string(QF_DOS_TEST_DOORS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Client>
void ShellDoorAnswersALine() {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("QF2.EXE", "#!/bin/sh\nprintf 'Your name? '\nread name\necho \"Hello, $name.\"\necho \"$TERM $(stty size)\"\n");
  ASSERT_EQ(chmod((dir.Path() + "/QF2.EXE").c_str(), 0755), 0);
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Client caller(board.Port());
  Pilot john = JohnSmith();
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(Register(caller, john));
  ASSERT_TRUE(Choose(caller, 'P'));
  ASSERT_TRUE(caller.WaitFor("Your name? "));
  // The terminal echoes and edits the line (backspace erases); its end
  // comes as CR.
  caller.Send("Jonh");
  ASSERT_TRUE(caller.WaitFor("Jonh"));
  caller.Send("\b\bhn\r");
  // Each line end goes out as CR LF, and the door has an ANSI terminal of 80 x 25.
  ASSERT_TRUE(caller.WaitFor("\r\nHello, John.\r\nansi 25 80\r\n"));
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, john));
}

TEST(DoorTerminal, ShellScriptDoorReadsALineFromATelnetCaller) { ShellDoorAnswersALine<Caller>(); }

TEST(DoorTerminal, ShellScriptDoorReadsALineFromARawClient) { ShellDoorAnswersALine<RawCaller>(); }

TEST(DoorTerminal, DosDoorAtALocalCallWithoutADisplayIsNotStarted) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("QF2.EXE", TestDoor("UARTPOLL.COM"));
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  ASSERT_TRUE(LocalLogOnAsSysOp(board));
  ASSERT_TRUE(Choose(board, 'P'));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("DOS doors need a display for a local call: QF2.EXE not started")));
  ASSERT_TRUE(board.WaitFor("Transporters are non-functional!"));
  ASSERT_TRUE(board.WaitFor("Welcome back, sir."));
}

TEST(DoorTerminal, DosMaintenanceProgramRunsHeadlessAtTheFirstStart) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("QFMAINT.EXE", TestDoor("MAINTDOS.COM"));
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  EXPECT_EQ(dir.Read("TOPTEN.TXT"), "DOS MAINTENANCE:/M\r\n");
  EXPECT_NE(board.Received().find(ConsoleMessage("Maintenance program run")), std::string::npos);
}

}  // namespace
