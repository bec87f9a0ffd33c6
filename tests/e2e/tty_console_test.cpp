// The board on the SysOp's terminal: the screen as drawn, and the terminal
// given back as it was when the board ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/ready_board.h"
#include "tmux_pane.h"

namespace {

// The terminal is in the modes the board found, and the drawing has ended
// by leaving the full-screen mode.
void ExpectTerminalGivenBack(const Board& board) {
  termios now = board.ConsoleModes();
  const termios& before = board.OriginalConsoleModes();
  EXPECT_TRUE(now.c_lflag & ECHO);
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  const std::string& out = board.Received();
  size_t enter = out.find("\x1b[?1049h"), leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
}

void ExpectTerminalTaken(const Board& board) {
  termios now = board.ConsoleModes();
  EXPECT_FALSE(now.c_lflag & ECHO);
  EXPECT_FALSE(now.c_lflag & ICANON);
}

TEST(TtyConsole, DrawsTheFrameTheKeyHelpAndTheCall) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Tty, kFastConnect);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(AnswerFirstStart(board));
  ExpectTerminalTaken(board);
  const ScreenModel& screen = board.Screen();
  // The status line: the title centred from column 18 on a full row.
  EXPECT_EQ(screen.Row(1), std::string(17, ' ') + "Quasarfall Bulletin Board System v.1.00C Beta" + std::string(18, ' '));
  EXPECT_EQ(screen.Row(2), "\xe2\x96\xa0 Maintenance program run" + std::string(55, ' '));
  EXPECT_EQ(screen.Row(25), std::string(80, ' '));

  board.FunctionKey(2);
  const std::string help =
      "F1-Exit BBS \xe2\x94\x82 F2-This menu \xe2\x94\x82 F3-Local logon \xe2\x94\x82 F4-Chat \xe2\x94\x82 "
      "F5-Emergency Log-Off    ";
  ASSERT_TRUE(board.WaitForScreen(help));
  EXPECT_EQ(screen.Row(25), help);

  // A caller: the SysOp sees the call answered and what the caller is shown.
  Caller caller(board.Port());
  ASSERT_TRUE(caller.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30));
  ASSERT_TRUE(board.WaitForScreen("Do you want ANSI graphics?[Y/N]: "));
  std::string shown = screen.Text();
  EXPECT_NE(shown.find("\xe2\x96\xa0 Ring detected - answering phone"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xe2\x96\xa0 Connection established at 2400 baud."), std::string::npos) << shown;
  EXPECT_EQ(screen.Row(25), help);  // the key-help line stays through the call
  // The cursor waits behind the question.
  EXPECT_EQ(screen.Row(screen.CursorRow()).substr(0, screen.CursorCol() - 1), "Do you want ANSI graphics?[Y/N]: ");

  // He hangs up at the question: the board drops the call and waits again.
  caller.Close();
  ASSERT_TRUE(board.WaitForScreen("\xe2\x96\xa0 User disconnected"));
  ASSERT_TRUE(board.WaitForScreen("\xe2\x96\xa0 Ready for calls"));
  board.FunctionKey(1);
  EXPECT_EQ(board.WaitExit(), 2);
  ExpectTerminalGivenBack(board);
}

TEST(TtyConsole, CloseBbsByTheSysOpCallingInEndsTheBoardAndGivesTheTerminalBack) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Tty, kFastConnect);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(AnswerFirstStart(board));
  Pilot sysop = SystemOperator();
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, sysop));
  ASSERT_TRUE(EnterPassword(caller, sysop));
  ASSERT_TRUE(Choose(caller, '3'));
  // Anything but Y or N asks again.
  for (const char* reply : {"x", "Y"}) {
    ASSERT_TRUE(caller.WaitFor("**WARNING: SYSTEM CAN NOT BE RE-LOADED REMOTELY!**"));
    ASSERT_TRUE(caller.WaitFor("CONFIRM SHUT-DOWN?[Y/N]: "));
    ASSERT_TRUE(caller.Line(reply));
  }
  ASSERT_TRUE(caller.WaitFor("Remote system shut-down bye SysOp"));
  ASSERT_TRUE(caller.WaitFor("Closing communications port. Connection will be lost"));
  ASSERT_TRUE(caller.WaitClosed());
  EXPECT_EQ(board.WaitExit(), 2);
  ExpectTerminalGivenBack(board);
}

// Waits until the pane's screen shows one of the texts: its index, or -1
// (a failure) when none came in time.
int PaneShowsAny(TmuxPane& pane, const std::vector<std::string>& texts, int seconds = kWaitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string shown;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = pane.Capture();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (shown.find(texts[i]) != std::string::npos) return int(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the pane never showed " << texts[0] << ":\n" << shown;
  return -1;
}
bool PaneShows(TmuxPane& pane, const std::string& text) { return PaneShowsAny(pane, {text}) == 0; }

// In a real terminal (tmux) where lines stood before the board: a local
// door starts on a clear screen, the board's screen comes back after it, and
// when the board ends the terminal shows what it showed before, the door's
// and the board's screens gone.
TEST(TtyConsole, ALocalDoorGetsAClearScreenAndTheTerminalIsLeftAsFound) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteReadyBoard(dir.Path(), ReadyBoard{});
  dir.Write("QF2.EXE", "#!/bin/sh\nprintf 'THE DOOR RUNS\\n'\nread answer\n");
  ASSERT_EQ(chmod((dir.Path() + "/QF2.EXE").c_str(), 0755), 0);
  const std::string script = "printf 'BEFORE THE BOARD\\n'; \"$0\" --listen=127.0.0.1:0; echo \"BOARD ENDED $?\"; sleep 600";
  TmuxPane pane({"sh", "-c", script, BuildDir() + "/qfbbs"}, dir.Path());
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(PaneShows(pane, "System ready for calls"));
  EXPECT_EQ(pane.Capture().find("BEFORE THE BOARD"), std::string::npos);
  // The SysOp's local log-on, each answer pasted (the console types pasted
  // keys at its own pace).
  pane.Press("F3");
  const std::pair<std::string, std::string> logOn[] = {
      {"Do you want ANSI graphics?[Y/N]: ", "N"},
      {"Would you like to review the Galactic Newspaper?[Y/N]: ", "N"},
      {"Please enter your REAL FIRST name: ", "System"},
      {"Please enter your REAL LAST name : ", "Operator"},
      {"SYSTEM OPERATOR[Y/N]: ", "Y"},
      {"Enter your password: ", ReadyBoard{}.sysopPassword},
  };
  for (const auto& [prompt, answer] : logOn) {
    ASSERT_TRUE(PaneShows(pane, prompt));
    pane.Send(answer + "\r");
  }
  for (;;) {
    int got = PaneShowsAny(pane, {"<PRESS ANY KEY TO CONTINUE>", "Enter your choice: "});
    ASSERT_GE(got, 0);
    if (got == 1) break;
    pane.Send("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  pane.Send("P\r");
  ASSERT_TRUE(PaneShows(pane, "THE DOOR RUNS"));
  std::string door = pane.Capture();
  EXPECT_EQ(door.find("Quasarfall Bulletin Board System"), std::string::npos) << door;
  EXPECT_EQ(door.find("BEFORE THE BOARD"), std::string::npos) << door;
  pane.Send("\r");
  ASSERT_TRUE(PaneShows(pane, "Welcome back, sir."));
  std::string back = pane.Capture();
  EXPECT_NE(back.find("Quasarfall Bulletin Board System"), std::string::npos) << back;
  EXPECT_EQ(back.find("THE DOOR RUNS"), std::string::npos) << back;
  pane.Press("F1");
  ASSERT_TRUE(PaneShows(pane, "BOARD ENDED 2"));
  std::string after = pane.Capture();
  EXPECT_NE(after.find("BEFORE THE BOARD\nBOARD ENDED 2"), std::string::npos) << after;
  EXPECT_EQ(after.find("THE DOOR RUNS"), std::string::npos) << after;
  EXPECT_EQ(after.find("Welcome back, sir."), std::string::npos) << after;
}

}  // namespace
