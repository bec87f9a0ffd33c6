// The board on the SysOp's terminal: the screen as drawn, and the terminal
// given back as it was when the board ends.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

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

}  // namespace
