// The board as a service runs it: its caller log read by fail2ban (Debian's
// fail2ban-regex with the filter the package installs) and rotated under
// it (renamed, then SIGUSR1).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace {

// Splits on line feeds and drops empty lines, so a blank line in a program's output never counts
// as an entry: "a\n\nb\n" gives a and b.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// A caller from another loopback address who only hears busy, on the
// telnet line or (with an upgrade request) on the web line.
bool HearsBusy(int port, const char* from, bool web) {
  LoopbackClient c(port, from);
  if (!c.Connected()) return false;
  if (web) c.Send(wsclient::UpgradeRequest(port));
  std::string got;
  // Reads until the board hangs up, for at most 2000 rounds of 5 ms, about ten seconds.
  for (int i = 0; i < 2000 && !c.Eof(); ++i) {
    got += c.Read();
    usleep(5000);
  }
  // Hearing the word is not enough: a caller who is left connected makes this false as well.
  return c.Eof() && got.find("busy") != std::string::npos;
}

TEST(BanList, TheFilterFindsEachWrongPasswordAndBusyCallerByAddressAndNothingElse) {
  if (system("command -v fail2ban-regex >/dev/null") != 0) GTEST_SKIP() << "fail2ban-regex is not installed";
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Plain, {"--connect-time=200", "--web"});
  ASSERT_TRUE(StartReadyBoard(dir, board));
  {
    Caller caller(board.Port());
    Pilot sysop = SystemOperator();
    sysop.password = "SECRET";
    ASSERT_TRUE(LogOnAs(caller, sysop));
    for (const char* guess : {"guess1", "guess2"})
      ASSERT_TRUE(caller.WaitFor("Enter your password: ") && caller.Line(guess, true));
    ASSERT_TRUE(caller.WaitFor("Enter your password: ") && caller.Line(sysop.password, true) && ToMenu(caller));
    // The first caller is still connected here, which keeps the line busy; separate addresses tell
    // the telnet and the web caller apart in the log.
    EXPECT_TRUE(HearsBusy(board.Port(), "127.0.0.3", false));
    EXPECT_TRUE(HearsBusy(board.WebPort(), "127.0.0.4", true));
    caller.Close();
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  board.FunctionKey(1);
  ASSERT_EQ(board.WaitExit(), 2);

  const std::string filter = std::string(QF_SOURCE_DIR) + "/packaging/fail2ban-filter.conf";
  const std::string log = dir.Path() + "/qfbbs.log";
  Program ips({"fail2ban-regex", "-o", "ip", log, filter}, dir.Path());
  ASSERT_EQ(ips.WaitExit(60), 0) << ips.Received();
  // Compared in order and with repeats: the guesses came first, then the telnet caller, then the
  // web caller.
  EXPECT_EQ(Lines(ips.Received()), (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "127.0.0.3", "127.0.0.4"}))
      << ips.Received() << "\n" << dir.Read("qfbbs.log");
  // What it matched is exactly the log's lines of those two events.
  Program matched({"fail2ban-regex", "-o", "msg", log, filter}, dir.Path());
  ASSERT_EQ(matched.WaitExit(60), 0);
  std::vector<std::string> events;
  for (const std::string& line : Lines(dir.Read("qfbbs.log"))) {
    // Drops the line's first word. Without a space find gives npos, npos + 1 wraps to 0 and the
    // whole line is kept.
    std::string text = line.substr(line.find(' ') + 1);
    // rfind from position 0 can match only at the start, so the same words further along a line do
    // not count.
    if (text.rfind("wrong password", 0) == 0 || text.rfind("caller turned away busy", 0) == 0) events.push_back(line);
  }
  EXPECT_EQ(events.size(), 4u) << dir.Read("qfbbs.log");
  EXPECT_EQ(Lines(matched.Received()), events);
}

TEST(LogRotation, RenamedThenSignalledTheBoardWritesOnInANewFileByTheName) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartReadyBoard(dir, board));
  const std::string log = dir.Path() + "/qfbbs.log";
  // A rename moves only the name, so a board that holds the log open goes on writing to the
  // renamed file until it reopens.
  ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
  board.Signal(SIGUSR1);
  // The reopen is done at once, not with the next line.
  for (int i = 0; i < 400 && !dir.Has("qfbbs.log"); ++i) usleep(10000);
  ASSERT_TRUE(dir.Has("qfbbs.log"));
  {
    Caller caller(board.Port());
    ASSERT_TRUE(caller.WaitFor("Do you want ANSI graphics?[Y/N]: "));
    caller.Close();
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  board.FunctionKey(1);
  ASSERT_EQ(board.WaitExit(), 2);
  // Read only after the board has exited, so that its closing line is in. The start must stand in
  // the old file alone, the call and the end in the new one.
  const std::string before = dir.Read("qfbbs.log.1"), after = dir.Read("qfbbs.log");
  EXPECT_NE(before.find("board started in "), std::string::npos) << before;
  EXPECT_EQ(before.find("incoming call"), std::string::npos) << before;
  EXPECT_NE(after.find("incoming call: telnet from 127.0.0.1"), std::string::npos) << after;
  EXPECT_NE(after.find("board ended, exit code 2"), std::string::npos) << after;
  EXPECT_EQ(after.find("board started"), std::string::npos) << after;
}

}  // namespace
