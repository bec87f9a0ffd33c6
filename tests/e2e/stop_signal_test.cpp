// Nothing holds the board: a file that is no regular file is not waited on,
// and SIGTERM, SIGHUP and SIGINT end the program wherever it waits, through
// its exit chain.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// A FIFO under a display file's name: the start reports it as missing (no
// writer ever comes), a caller is told the same, and SIGTERM still ends it.
TEST(StopSignal, AFifoForABulletinNeitherHoldsTheStartNorTheCall) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  WriteReadyBoard(dir.Path(), ReadyBoard{});
  const std::string fifo = dir.Path() + "/BULLETIN.QFD";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("BULLETIN.QFD file not found. SysOp needs to ceate it.")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("System ready for calls. [F2] for help!")));
  Caller caller(board.Port());
  Pilot sysop = SystemOperator();
  sysop.password = "SECRET";
  ASSERT_TRUE(LogOnAs(caller, sysop));
  ASSERT_TRUE(caller.WaitFor("Enter your password: "));
  ASSERT_TRUE(caller.Line(sysop.password, true));
  ASSERT_TRUE(caller.WaitFor("ERROR: File BULLETIN.QFD is non-existant."));
  ASSERT_TRUE(ToMenu(caller));
  board.Signal(SIGTERM);
  EXPECT_EQ(board.WaitExit(), -1);
  EXPECT_EQ(board.EndSignal(), SIGTERM);
}

TEST(StopSignal, EachStopSignalEndsTheBoardWaitingForCallsAndInACall) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    for (bool inCall : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (inCall ? ", in a call" : ", waiting for calls"));
      BoardDir dir;
      Board board(dir, ConsoleMode::Plain, kFastConnect);
      ASSERT_TRUE(StartReadyBoard(dir, board));
      std::unique_ptr<Caller> caller;
      if (inCall) {
        caller = std::make_unique<Caller>(board.Port());
        ASSERT_TRUE(caller->WaitFor("Do you want ANSI graphics?[Y/N]: "));
      }
      board.Signal(sig);
      EXPECT_EQ(board.WaitExit(), -1);
      EXPECT_EQ(board.EndSignal(), sig);
    }
  }
}

}  // namespace
