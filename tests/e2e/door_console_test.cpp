// The SysOp's console while a caller plays a DOS door (through the FOSSIL
// driver, under the real dosbox): it shows what the caller sees, ANSI
// interpreted, under a status line naming the door and the caller, and the
// board's screen comes back when the door ends.
#include <gtest/gtest.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

TEST(DoorConsole, SysOpSeesTheDoorAsTheCallerDoesAndTheBoardAfterIt) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  std::string door = DosTestDoor("FOSSDOOR.COM");
  ASSERT_FALSE(door.empty());
  dir.Write("QF2.EXE", door);
  Board board(dir, ConsoleMode::Tty, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  const Pilot john = JohnSmith();
  {
    Caller first(board.Port());
    ASSERT_TRUE(LogOnAs(first, john));
    ASSERT_TRUE(Register(first, john));
    ASSERT_TRUE(LogOff(first, john));
    ASSERT_TRUE(first.WaitClosed());
  }
  ASSERT_TRUE(board.WaitForScreen("Ready for calls"));

  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(EnterPassword(caller, john));
  ASSERT_TRUE(Choose(caller, 'P'));
  ASSERT_TRUE(caller.WaitFor("HELLO JOHN\r\n", 30));
  ASSERT_TRUE(board.WaitForScreen("QF2.EXE for JOHN SMITH, 0 min"));
  const ScreenModel& screen = board.Screen();
  // The door echoes what it gets: an ANSI clear screen and a coloured line
  // come back and are drawn as a terminal would draw them.
  caller.Send("\x1b[2J\x1b[1;33mship ahoy");
  ASSERT_TRUE(caller.WaitFor("\x1b[2J\x1b[1;33mship ahoy"));
  ASSERT_TRUE(board.WaitForScreen("ship ahoy"));
  EXPECT_EQ(screen.Row(2).substr(0, 10), "ship ahoy ");
  EXPECT_EQ(screen.Row(3), std::string(80, ' '));
  EXPECT_NE(screen.Row(1).find("QF2.EXE for JOHN SMITH, 0 min"), std::string::npos);

  caller.Send("\x1bQ");
  ASSERT_TRUE(caller.WaitFor("BYE JOHN\r\n"));
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
  ASSERT_TRUE(board.WaitForScreen("Quasarfall Bulletin Board System"));
  ASSERT_TRUE(board.WaitForScreen("Welcome back, sir."));
  EXPECT_EQ(screen.Text().find("ship ahoy"), std::string::npos);
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, john));
}

}  // namespace
