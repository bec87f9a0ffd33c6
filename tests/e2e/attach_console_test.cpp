// The console of a board run as a service runs it (no terminal: standard
// input and output are not one) attached from a terminal: qfbbs --attach
// in a tmux pane shows the tty console and takes its keys, detaching leaves
// the board and its call running, and only the board's own user (or root)
// gets in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/temp_dir.h"
#include "tmux_pane.h"

namespace {

bool PaneShows(TmuxPane& pane, const std::string& text, int seconds = kWaitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string shown;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = pane.Capture();
    if (shown.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << shown;
  return false;
}

// Keys into the pane a SysOp's pace apart (the board drops a key that comes
// while it still writes the echo of the one before).
void TypeInPane(TmuxPane& pane, const std::string& text) {
  for (char c : text) {
    pane.Send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

std::vector<std::string> AttachCommand(const std::string& program, const std::string& after = "") {
  return {"sh", "-c", "'" + program + "' --attach; echo attach ended $?" + after + "; sleep 60"};
}

TEST(AttachedConsole, AServiceBoardsConsoleIsAttachedUsedDetachedAndKeptFromOthers) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteReadyBoard(dir.Path(), ReadyBoard{});
  const int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string qfbbs = BuildDir() + "/qfbbs";
  // As the unit starts it: plain console, nothing on standard input, its
  // output a pipe (the journal).
  Program board({qfbbs, "--console=plain", "--listen=127.0.0.1:" + std::to_string(port), "--connect-time=200"},
                dir.Path());
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("System ready for calls. [F2] for help!")));
  struct stat st {};
  ASSERT_EQ(stat((dir.Path() + "/qfbbs.console").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Caller caller(port);
  {
    TmuxPane pane(AttachCommand(qfbbs), dir.Path());
    ASSERT_TRUE(pane.Ok());
    ASSERT_TRUE(PaneShows(pane, "Quasarfall Bulletin Board System v.1.00C Beta"));
    ASSERT_TRUE(PaneShows(pane, "System ready for calls. [F2] for help!"));
    pane.Press("F2");
    ASSERT_TRUE(PaneShows(pane, "F1-Exit BBS"));

    // A telnet caller's call shows on the attached screen.
    Pilot john = JohnSmith();
    ASSERT_TRUE(LogOnAs(caller, john));
    ASSERT_TRUE(PaneShows(pane, "JOHN SMITH[Y/N]: Y"));
    ASSERT_TRUE(Register(caller, john));

    // A second attach meanwhile is told who holds the console.
    {
      TmuxPane second(AttachCommand(qfbbs), dir.Path());
      ASSERT_TRUE(PaneShows(second, "the console is attached already, by process "));
      ASSERT_TRUE(PaneShows(second, "attach ended 1"));
    }

    // Chat both ways from the attached console.
    pane.Press("F4");
    ASSERT_TRUE(caller.WaitFor("Chat mode ON"));
    ASSERT_TRUE(caller.Type("hello sysop"));
    ASSERT_TRUE(PaneShows(pane, "hello sysop"));
    TypeInPane(pane, "hi john");
    ASSERT_TRUE(caller.WaitFor("hi john"));
    pane.Press("F4");
    ASSERT_TRUE(caller.WaitFor("Chat mode OFF"));

    // The documented key detaches; the board and the call go on.
    pane.Press("C-]");
    ASSERT_TRUE(PaneShows(pane, "Detached: the board goes on running."));
    ASSERT_TRUE(PaneShows(pane, "attach ended 0"));
  }
  // The journal had the plain lines all along.
  EXPECT_TRUE(board.WaitFor(ConsoleMessage("Connection established at 2400 baud.")));
  EXPECT_TRUE(board.WaitFor("hello sysop"));
  ASSERT_TRUE(Choose(caller, '4'));  // the menu again: the call is still served
  ASSERT_TRUE(caller.WaitFor("Enter your choice: "));
  {
    // A second attach sees the call; closing its terminal detaches too.
    TmuxPane again(AttachCommand(qfbbs), dir.Path());
    ASSERT_TRUE(PaneShows(again, "Enter your choice:"));
  }
  {
    // Another user cannot get in, even with the program at hand.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    dir.Write("qfbbs-copy", ReadFileBytes(qfbbs));
    ASSERT_EQ(chmod((dir.Path() + "/qfbbs-copy").c_str(), 0755), 0);
    std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    TmuxPane other({"sh", "-c", as + "./qfbbs-copy --attach; echo attach ended $?; sleep 60"}, dir.Path());
    if (geteuid() == 0) {
      ASSERT_TRUE(PaneShows(other, "not yours to attach"));
      ASSERT_TRUE(PaneShows(other, "attach ended 1"));
    }
  }
  if (geteuid() == 0) {
    // Nor with the socket opened to all: the board asks who connects.
    ASSERT_EQ(chmod((dir.Path() + "/qfbbs.console").c_str(), 0666), 0);
    TmuxPane other({"sh", "-c",
                    "setpriv --reuid=65534 --regid=65534 --clear-groups ./qfbbs-copy --attach; echo attach ended $?; "
                    "sleep 60"},
                   dir.Path());
    ASSERT_TRUE(PaneShows(other, "this board's console is not yours to attach: the board runs as root"));
    ASSERT_TRUE(PaneShows(other, "attach ended 1"));
  }
  {
    // The board is still there; F1 from an attached console is its normal end.
    TmuxPane last(AttachCommand(qfbbs), dir.Path());
    ASSERT_TRUE(PaneShows(last, "Enter your choice:"));
    caller.Close();
    ASSERT_TRUE(PaneShows(last, "Ready for calls"));
    last.Press("F1");
    ASSERT_TRUE(PaneShows(last, "The board has ended."));
    EXPECT_EQ(board.WaitExit(30), 2) << board.Received();
  }
  EXPECT_FALSE(dir.Has("qfbbs.console"));
}

}  // namespace
