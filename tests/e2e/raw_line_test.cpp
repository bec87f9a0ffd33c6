// The raw line (--raw) on the real program: clients that speak no telnet
// (a plain socket, minicom on a pseudo-terminal that socat joins to the
// line) get not one negotiation byte, reach the menu and the call ends; the raw
// line and the telnet line tell each other's newcomers the line is busy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "program.h"
#include "raw_caller.h"
#include "tmux_pane.h"

namespace {

const std::string kBusy = "The line is busy. Please call again later.";

std::vector<std::string> RawArgs() {
  std::vector<std::string> args = kFastConnect;
  args.push_back("--raw");
  return args;
}

bool NoTelnetIn(const std::string& heard) { return heard.find('\xff') == std::string::npos; }

TEST(RawLine, PlainSocketClientGetsNoNegotiationReachesTheMenuAndHangsUp) {
  BoardDir dir;
  Board board(dir, ConsoleMode::Plain, RawArgs());
  ASSERT_TRUE(StartFreshBoard(board));
  {
    RawCaller caller(board.RawPort());
    Pilot john = JohnSmith();
    ASSERT_TRUE(LogOnAs(caller, john) && Register(caller, john));
    EXPECT_TRUE(NoTelnetIn(caller.Received()));
    // The box characters come as the PC's bytes.
    EXPECT_NE(caller.Received().find('\xcd'), std::string::npos);
    // Busy both ways: a telnet newcomer during the raw call ...
    Caller telnet(board.Port());
    EXPECT_TRUE(telnet.WaitFor(kBusy));
    EXPECT_TRUE(telnet.WaitClosed());
    caller.Close();
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  // ... and a raw newcomer during a telnet call.
  Caller telnet(board.Port());
  ASSERT_TRUE(telnet.WaitFor("Do you want ANSI graphics?[Y/N]: "));
  RawCaller second(board.RawPort());
  EXPECT_TRUE(second.WaitFor(kBusy));
  EXPECT_TRUE(NoTelnetIn(second.Received()));
}

// minicom, the serial terminal program, on a pseudo-terminal that socat
// joins to the raw line, as a caller with a serial-only program calls: he
// registers, reaches the menu and logs off, and the board hangs up.
TEST(RawLine, MinicomThroughSocatReachesTheMenuAndHangsUp) {
  if (system("command -v socat >/dev/null && command -v minicom >/dev/null") != 0)
    GTEST_SKIP() << "socat or minicom is not installed";
  BoardDir dir;
  Board board(dir, ConsoleMode::Plain, RawArgs());
  ASSERT_TRUE(StartFreshBoard(board));
  const std::string tty = dir.Path() + "/ttyQF";
  // socat's hex dump of both ways (-x) shows every byte the line sent.
  Program socat({"socat", "-x", "pty,link=" + tty + ",raw,echo=0", "tcp:127.0.0.1:" + std::to_string(board.RawPort())},
                dir.Path());
  for (int i = 0; i < 100 && access(tty.c_str(), F_OK) != 0; ++i) usleep(50000);
  ASSERT_EQ(access(tty.c_str(), F_OK), 0) << "socat made no pseudo-terminal";
  // No modem set-up strings, no status line, the PC's character set left
  // as it comes; the log of the pane is what minicom wrote to its screen.
  TmuxPane minicom({"env", "TERM=ansi", "minicom", "-o", "-D", tty, "-b", "2400", "-8", "-c", "off"}, dir.Path());
  ASSERT_TRUE(minicom.Ok());
  Pilot mary = MaryJones();
  ASSERT_TRUE(LogOnAs(minicom, mary) && Register(minicom, mary));
  EXPECT_NE(minicom.Capture().find("Enter your choice"), std::string::npos) << minicom.Capture();
  // He logs off; the board hangs up, and socat goes with the line.
  ASSERT_TRUE(LogOff(minicom, mary));
  EXPECT_EQ(socat.WaitExit(20), 0) << socat.Received();
  EXPECT_NE(socat.Received().find(" cd cd cd"), std::string::npos);  // the boxes, as the PC's bytes
  EXPECT_EQ(socat.Received().find(" ff"), std::string::npos);        // no telnet command
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
}

}  // namespace
