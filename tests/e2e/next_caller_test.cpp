// What one caller or one file may do to the line, on the real program with
// real TCP callers: whatever it was, the next caller is served.
#include <gtest/gtest.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

bool ServedAgain(Board& board) {
  if (!board.WaitFor(ConsoleMessage("User disconnected")) || !board.WaitFor(ConsoleMessage("Ready for calls")))
    return false;
  Caller next(board.Port());
  return next.WaitFor("Do you want ANSI graphics?[Y/N]: ");
}

// Ctrl-S stops the board's output to this caller; he hangs up without the
// Ctrl-Q that would have started it again.
TEST(NextCaller, IsServedAfterACallerStoppedTheOutputAndHungUp) {
  BoardDir dir;
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartReadyBoard(dir, board));
  {
    Caller caller(board.Port());
    ASSERT_TRUE(caller.WaitFor("Do you want ANSI graphics?[Y/N]: "));
    caller.Send("\x13");
    caller.Close();
  }
  EXPECT_TRUE(ServedAgain(board));
}

// He sends 64 KiB, far more than the line takes in the minutes after, and
// hangs up: his bytes go with him, and the next caller is answered within
// the modem's usual delays (well inside the wait's 20 s), not after the
// 270 s the board would take to read them.
TEST(NextCaller, IsServedAtOnceAfterACallerSent64KiBAndHungUp) {
  BoardDir dir;
  Board board(dir);
  ASSERT_TRUE(StartReadyBoard(dir, board));
  {
    Caller caller(board.Port());
    ASSERT_TRUE(caller.WaitFor("Do you want ANSI graphics?[Y/N]: "));
    caller.Send(std::string(65536, 'x'));
    caller.Close();
  }
  EXPECT_TRUE(ServedAgain(board));
}

// 13h in a screen the board sends (the PC's glyph !!) reaches the modem as
// XOFF, which it keeps for itself; it stops the caller's keys for a moment
// only, and he keeps his echo for the rest of the call.
TEST(NextCaller, ScreenWithAStopByteLeavesTheCallersKeysEchoed) {
  BoardDir dir;
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartReadyBoard(dir, board));
  dir.Write("WELCOME.QFD", "Welcome \x13\r\n");
  Caller caller(board.Port());
  ASSERT_TRUE(caller.WaitFor("Do you want ANSI graphics?[Y/N]: "));
  ASSERT_TRUE(caller.Line("N"));
  ASSERT_TRUE(caller.WaitFor("Newspaper?"));
  ASSERT_TRUE(caller.WaitFor(": "));
  ASSERT_TRUE(caller.Line("N"));
  ASSERT_TRUE(caller.WaitFor("Welcome "));
  ASSERT_TRUE(caller.WaitFor("REAL FIRST name: "));
  ASSERT_TRUE(caller.Line("JOHN"));  // each key waits for its echo
  ASSERT_TRUE(caller.WaitFor("REAL LAST name : "));
  caller.Close();
  EXPECT_TRUE(ServedAgain(board));
}

}  // namespace
