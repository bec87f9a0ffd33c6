// Callers by SSH: OpenSSH's ssh and PuTTY's plink in a terminal, and a
// Paramiko script, each with the whole visit of a telnet caller; the one
// line busy for SSH and telnet callers alike; what the line refuses; and
// callers who flood it, stall in it or vanish from it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "tmux_pane.h"

namespace {

std::string Script() { return std::string(QF_SOURCE_DIR) + "/tests/e2e/ssh_caller.py"; }

// The host key's fingerprint as the board's console showed it at start.
std::string Fingerprint(const Board& board) {
  const std::string& seen = board.Received();
  size_t at = seen.find(ConsoleMessage("SSH host key SHA256:"));
  if (at == std::string::npos) return "";
  at = seen.find("SHA256:", at);
  return seen.substr(at, seen.find_first_of("\r\n", at) - at);
}

bool HungUp(Board& board) {
  return board.WaitFor(ConsoleMessage("User disconnected")) && board.WaitFor(ConsoleMessage("Ready for calls"));
}

enum class Kind { OpenSsh, Plink, Paramiko };

struct SshClient {
  const char* name;
  Kind kind;
  const char* terminal;  // the terminal type the board hears
};

// The case by its name in test listings, not as its bytes.
void PrintTo(const SshClient& c, std::ostream* os) { *os << c.name; }

const SshClient kClients[] = {
    {"openssh", Kind::OpenSsh, "xterm-256color"},
    {"plink", Kind::Plink, "xterm"},
    {"paramiko", Kind::Paramiko, "xterm"},
};

// A caller by SSH with terminal type term (OpenSSH and Paramiko; plink
// always says xterm).
std::unique_ptr<TextStream> Dial(Kind kind, Board& board, const BoardDir& dir, const std::string& term) {
  const std::string port = std::to_string(board.SshPort());
  switch (kind) {
    case Kind::OpenSsh:
      return std::make_unique<TmuxPane>(
          std::vector<std::string>{"env", "TERM=" + term, "ssh", "-tt", "-F", "/dev/null", "-p", port, "-o",
                                   "StrictHostKeyChecking=accept-new", "-o",
                                   "UserKnownHostsFile=" + dir.Path() + "/known_hosts", "-o", "LogLevel=ERROR",
                                   "new@127.0.0.1"},
          dir.Path());
    case Kind::Plink:
      return std::make_unique<TmuxPane>(
          std::vector<std::string>{"env", "HOME=" + dir.Path(), "plink", "-ssh", "-batch", "-t", "-P", port,
                                   "-hostkey", Fingerprint(board), "-l", "new", "127.0.0.1"},
          dir.Path());
    case Kind::Paramiko:
      return std::make_unique<Program>(std::vector<std::string>{"/usr/bin/python3", Script(), port, term}, dir.Path(),
                                       Program::Interactive{});
  }
  return nullptr;
}

// A board on telnet and SSH whose second game (/C, menu key W) is a DOS door.
struct SshBoard {
  explicit SshBoard(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = kFastConnect;
    args.push_back("--ssh");
    args.insert(args.end(), extra.begin(), extra.end());
    board = std::make_unique<Board>(dir, ConsoleMode::Plain, args);
  }
  BoardDir dir;
  std::unique_ptr<Board> board;
};

class SshVisit : public ::testing::TestWithParam<SshClient> {};

// A fresh board on telnet and SSH, ready for calls.
class SshLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(b.dir.Ok() && StartFreshBoard(board)); }
  SshBoard b;
  Board& board = *b.board;
};

TEST_P(SshVisit, NewCallerReadsHisMessagePlaysBothDoorsAndHangsUp) {
  const SshClient& client = GetParam();
  SshBoard b({"/C"});
  ASSERT_TRUE(b.dir.Ok());
  std::string door = DosTestDoor("UARTIRQ.COM");
  ASSERT_FALSE(door.empty());
  b.dir.Write("VREX_PGM.EXE", door);
  Board& board = *b.board;
  ASSERT_TRUE(StartFreshBoard(board));
  Pilot john = JohnSmith();
  {
    std::unique_ptr<TextStream> caller = Dial(client.kind, board, b.dir, client.terminal);
    TextStream& t = *caller;
    ASSERT_TRUE(board.WaitFor(ConsoleMessage(std::string("Caller's terminal ") + client.terminal +
                                             ": character set UTF-8")));
    ASSERT_TRUE(LogOnAs(t, john) && Register(t, john));
    // The screens' boxes as a UTF-8 terminal draws them.
    EXPECT_NE(t.Received().find("╔══════════"), std::string::npos);

    ASSERT_TRUE(Choose(t, 'R'));
    ASSERT_TRUE(t.WaitFor("[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: ") && t.Line("1"));
    ASSERT_TRUE(t.WaitFor("Quasarfall BBS v.1.00C Beta is now up and functioning!"));
    ASSERT_TRUE(t.WaitFor("[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: ") && t.Line("Q"));
    ASSERT_TRUE(ToMenu(t));

    ASSERT_TRUE(PlayOneRound(t, john));

    ASSERT_TRUE(Choose(t, 'W'));
    ASSERT_TRUE(t.WaitFor("HELLO JOHN", 60));
    t.Send("abc");
    ASSERT_TRUE(t.WaitFor("abc"));
    t.Send("\x1bQ");
    ASSERT_TRUE(t.WaitFor("BYE JOHN") && t.WaitFor("Welcome back, sir.") && ToMenu(t));

    ASSERT_TRUE(LogOff(t, john));
    ASSERT_TRUE(HungUp(board));
  }
  std::string log = b.dir.Read("qfbbs.log");
  EXPECT_NE(log.find("incoming call: ssh from 127.0.0.1 port "), std::string::npos) << log;
  EXPECT_NE(log.find("SSH host key made, SHA256:"), std::string::npos) << log;
  EXPECT_EQ(log.find("anything"), std::string::npos) << "the SSH password is in the log";
}

INSTANTIATE_TEST_SUITE_P(Clients, SshVisit, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SshLine, TheHostKeyLineWaitsForTheConsoleToStartALine) {
  // A first start's questions are on the console when the line comes up.
  const std::string& seen = board.Received();
  size_t at = seen.find(ConsoleMessage("SSH host key SHA256:"));
  ASSERT_NE(at, std::string::npos) << seen;
  EXPECT_TRUE(at == 0 || seen[at - 1] == '\n') << seen.substr(at < 60 ? 0 : at - 60, 120);
}

TEST_F(SshLine, PcTerminalTypeGetsThePcCharacterSet) {
  std::unique_ptr<TextStream> caller = Dial(Kind::Paramiko, board, b.dir, "syncterm");
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Caller's terminal syncterm: character set CP437")));
  Pilot mary = MaryJones();
  ASSERT_TRUE(LogOnAs(*caller, mary) && Register(*caller, mary));
  const std::string& seen = caller->Received();
  EXPECT_NE(seen.find("\xc9\xcd\xcd\xcd\xcd"), std::string::npos);
  EXPECT_EQ(seen.find("═"), std::string::npos);
  // He hangs up without logging off: the board notices at once.
  static_cast<Program&>(*caller).CloseInput();
  ASSERT_TRUE(HungUp(board));
}

TEST_F(SshLine, IsBusyForSshAndTelnetCallersDuringACallOfEitherKind) {
  {
    std::unique_ptr<TextStream> first = Dial(Kind::Paramiko, board, b.dir, "xterm");
    ASSERT_TRUE(first->WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
    // His input stays open: he does not hang up, the board does.
    Program second({"/usr/bin/python3", Script(), std::to_string(board.SshPort()), "xterm"}, b.dir.Path(),
                   Program::Interactive{});
    ASSERT_EQ(second.WaitExit(), 0);
    EXPECT_NE(second.Received().find("The line is busy. Please call again later."), std::string::npos);
    Caller telnet(board.Port());
    ASSERT_TRUE(telnet.WaitFor("The line is busy. Please call again later.") && telnet.WaitClosed());
    // The call goes on undisturbed.
    ASSERT_TRUE(first->Line("N") && first->WaitFor("Galactic Newspaper?[Y/N]: "));
  }
  ASSERT_TRUE(HungUp(board));
  Caller telnet(board.Port());
  ASSERT_TRUE(telnet.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  Program ssh({"/usr/bin/python3", Script(), std::to_string(board.SshPort()), "xterm"}, b.dir.Path(),
              Program::Interactive{});
  ASSERT_EQ(ssh.WaitExit(), 0);
  EXPECT_NE(ssh.Received().find("The line is busy. Please call again later."), std::string::npos);
  telnet.Close();
  ASSERT_TRUE(HungUp(board));
  EXPECT_NE(b.dir.Read("qfbbs.log").find("caller turned away busy (ssh from 127.0.0.1 port "), std::string::npos);
}

TEST_F(SshLine, RefusesEverythingButOneShellWithItsPty) {
  Program probe({"/usr/bin/python3", Script(), std::to_string(board.SshPort()), "probe"}, b.dir.Path());
  ASSERT_EQ(probe.WaitExit(), 0) << probe.Received();
  const char* expected =
      "exec refused\nsftp refused\nx11 refused\nagent refused\ndirect-tcpip refused\ntcpip-forward refused\n"
      "env-LANG granted\nenv-LD_PRELOAD refused\nsecond-channel refused\nshell-without-pty refused\n";
  EXPECT_EQ(probe.Received(), expected);
  // None of it rang; the next caller is served.
  std::unique_ptr<TextStream> caller = Dial(Kind::Paramiko, board, b.dir, "xterm");
  ASSERT_TRUE(caller->WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
}

// A connection to the SSH port from the given loopback address; -1 when
// it failed.
int Connect(const char* from, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, from, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SshLine, ServesTheNextCallerThroughAHandshakeFloodAndStalledClients) {
  // 500 connections that never finish, and some that stall after their
  // version string, all held open.
  std::vector<int> held;
  for (int i = 0; i < 500; ++i) {
    int fd = Connect(i % 2 ? "127.0.0.2" : "127.0.0.3", board.SshPort());
    ASSERT_GE(fd, 0);
    if (i % 5 == 0) (void)!write(fd, "SSH-2.0-stall\r\n", 15);
    held.push_back(fd);
  }
  std::unique_ptr<TextStream> caller = Dial(Kind::Paramiko, board, b.dir, "xterm");
  ASSERT_TRUE(caller->WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  for (int fd : held) close(fd);
}

TEST_F(SshLine, CallerWhoTypes64KiBAndVanishesFreesTheLine) {
  Program flood({"/usr/bin/python3", Script(), std::to_string(board.SshPort()), "flood", "65536"}, b.dir.Path());
  ASSERT_EQ(flood.WaitExit(), 0) << flood.Received();
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected"), 10));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls"), 10));
  std::unique_ptr<TextStream> caller = Dial(Kind::Paramiko, board, b.dir, "xterm");
  ASSERT_TRUE(caller->WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
}

TEST_F(SshLine, HostKeyIsShownByTheCheckAndOneOthersCanReadKeepsTheBoardFromStarting) {
  const std::string fingerprint = Fingerprint(board);
  ASSERT_FALSE(fingerprint.empty());
  board.Kill();
  const std::string qfbbs = BuildDir() + "/qfbbs";
  {
    Program check({qfbbs, "--check"}, b.dir.Path());
    ASSERT_EQ(check.WaitExit(), 0) << check.Received();
    EXPECT_NE(check.Received().find("note: SSH host key qfbbs.sshkey: " + fingerprint), std::string::npos)
        << check.Received();
  }
  const std::string key = b.dir.Path() + "/qfbbs.sshkey";
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  const std::string says = "the SSH host key qfbbs.sshkey can be read by others (mode 0644)";
  Program start({qfbbs, "--console=plain", "--listen=127.0.0.1:0", "--ssh=127.0.0.1:0"}, b.dir.Path());
  EXPECT_NE(start.WaitExit(), 0);
  EXPECT_NE(start.Received().find(says), std::string::npos) << start.Received();
  Program check({qfbbs, "--check"}, b.dir.Path());
  EXPECT_EQ(check.WaitExit(), 1);
  EXPECT_NE(check.Received().find("problem: " + says), std::string::npos) << check.Received();
}

}  // namespace
