// The files the built board makes in its directory, attacked from outside:
// symbolic links under their names lead nowhere, and a lock file the board
// cannot take keeps it from starting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/temp_dir.h"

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

  // The board's last line sends the SysOp to the checker, which names both.
  Program check({BuildDir() + "/qfbbs", "--check"}, dir.Path());
  EXPECT_EQ(check.WaitExit(20), 1);
  EXPECT_NE(check.Received().find("problem: DORINFO1.DEF is a symbolic link, which the board does not write "
                                  "through: a door (menu key P, SysOp key 1) stops the board with file error 40\n"
                                  "  what to do: rm DORINFO1.DEF (the board writes the file itself)\n"),
            std::string::npos)
      << check.Received();
  EXPECT_NE(check.Received().find("note: qfbbs.log is a symbolic link, which the board does not follow"),
            std::string::npos)
      << check.Received();
  EXPECT_EQ(outside.Read("victim.txt"), "door victim\n");
}

// A lock the board cannot take is never skipped: a link, a directory, a
// file of another user (made by root and tried as nobody, or made unreadable
// when the tests run as a user). The board stops before anything else with
// one line naming the file and why, and the checker says the same.
TEST(OneBoard, ALockFileTheBoardCannotTakeStopsItAndTheCheckSaysWhy) {
  struct Case {
    const char* what;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"link", "it is a symbolic link, which the board does not follow"},
      {"directory", "Is a directory"},
      {"another user's file", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir dir, outside;
    ASSERT_TRUE(dir.Ok() && outside.Ok());
    const std::string lock = dir.Path() + "/qfbbs.lock";
    std::vector<std::string> as;  // how the board is run: as it is, or as nobody
    std::string qfbbs = BuildDir() + "/qfbbs";
    if (std::string(c.what) == "link") {
      outside.Write("elsewhere", "");
      ASSERT_EQ(symlink((outside.Path() + "/elsewhere").c_str(), lock.c_str()), 0);
    } else if (std::string(c.what) == "directory") {
      ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
    } else {
      dir.Write("qfbbs.lock", "1\n");
      if (geteuid() == 0) {
        ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        dir.Write("qfbbs-copy", ReadFileBytes(qfbbs));
        ASSERT_EQ(chmod((dir.Path() + "/qfbbs-copy").c_str(), 0755), 0);
        qfbbs = dir.Path() + "/qfbbs-copy";
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      } else {
        ASSERT_EQ(chmod(lock.c_str(), 0), 0);
      }
    }
    std::vector<std::string> start = as, check = as;
    start.insert(start.end(), {qfbbs, "--console=plain", "--listen=127.0.0.1:0"});
    check.insert(check.end(), {qfbbs, "--check"});
    {
      Program board(start, dir.Path());
      EXPECT_EQ(board.WaitExit(20), 1);
      EXPECT_EQ(board.Received(), std::string("qfbbs: The board's lock file qfbbs.lock cannot be taken (") + c.reason +
                                      "); the board does not start without it. qfbbs --check in the board's "
                                      "directory says what to do\n");
    }
    Program checker(check, dir.Path());
    EXPECT_EQ(checker.WaitExit(20), 1);
    EXPECT_NE(checker.Received().find(std::string("problem: the board's lock file qfbbs.lock cannot be taken (") +
                                      c.reason + "): the board does not start\n  what to do: "),
              std::string::npos)
        << checker.Received();
    EXPECT_EQ(outside.Read("elsewhere"), "");
  }
}

}  // namespace
