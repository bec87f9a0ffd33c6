// The files the built board makes in its directory, attacked from outside:
// symbolic links under their names lead nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// Links in the board's directory to files elsewhere: the caller log's goes
// unused (said on the console, the board goes on), and the door file's
// stops the board at the game with the file error instead of overwriting
// the file it points to.
TEST(BoardFiles, LinksUnderTheLogAndTheDoorFileLeaveTheirTargetsAlone) {
  BoardDir dir, outside;
  ASSERT_TRUE(dir.Ok() && outside.Ok());
  outside.Write("victim.log", "log victim\n");
  outside.Write("victim.txt", "door victim\n");
  ASSERT_EQ(symlink((outside.Path() + "/victim.log").c_str(), (dir.Path() + "/qfbbs.log").c_str()), 0);
  ASSERT_EQ(symlink((outside.Path() + "/victim.txt").c_str(), (dir.Path() + "/DORINFO1.DEF").c_str()), 0);

  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  EXPECT_NE(board.Received().find("Caller log qfbbs.log cannot be opened (it is a symbolic link, which the board "
                                  "does not follow); the board goes on without it."),
            std::string::npos)
      << board.Received();
  Caller caller(board.Port());
  Pilot john = JohnSmith();
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(Register(caller, john));
  ASSERT_TRUE(Choose(caller, 'P'));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("File error 40: Symbolic link, not followed")));
  EXPECT_EQ(board.WaitExit(), 40);

  EXPECT_EQ(outside.Read("victim.log"), "log victim\n");
  EXPECT_EQ(outside.Read("victim.txt"), "door victim\n");
}

}  // namespace
