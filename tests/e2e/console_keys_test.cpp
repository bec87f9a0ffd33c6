// The SysOp's function keys at the console: the local log-on, chat, the
// SysOp rights of a call and the emergency log-off.
#include <gtest/gtest.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

const std::string kEmergencyNotice = "The SysOp has to close this call now.";

TEST(ConsoleKeys, LocalLogOnWithChatAndEmergencyLogOff) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("EMERGNCY.QFD", "\x8c" + kEmergencyNotice + "\r\n");
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  // The SysOp answers at the console what a caller answers on the line.
  ASSERT_TRUE(LocalLogOnAsSysOp(board));
  EXPECT_NE(board.Received().find("Quasarfall BBS  SysOp Menu"), std::string::npos);

  board.FunctionKey(4);
  ASSERT_TRUE(board.WaitFor("Chat mode ON"));
  ASSERT_TRUE(board.Type("testing the console"));
  board.FunctionKey(4);
  ASSERT_TRUE(board.WaitFor("Chat mode OFF"));

  // The menu still waits for its choice; F5 ends the call from there.
  board.FunctionKey(5);
  ASSERT_TRUE(board.WaitFor(kEmergencyNotice));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  board.FunctionKey(1);
  EXPECT_EQ(board.WaitExit(), 2);
}

TEST(ConsoleKeys, SysOpChatsWithACallerGivesHimRightsAndLogsHimOff) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("EMERGNCY.QFD", "\x8c" + kEmergencyNotice + "\r\n");
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Pilot john = JohnSmith();
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(Register(caller, john));
  EXPECT_EQ(caller.Received().find("SysOp Menu"), std::string::npos);

  board.FunctionKey(4);
  ASSERT_TRUE(caller.WaitFor("Chat mode ON"));
  ASSERT_TRUE(board.WaitFor("Chat mode ON"));
  // Each side sees what the other types.
  ASSERT_TRUE(caller.Type("hello sysop"));
  ASSERT_TRUE(board.WaitFor("hello sysop"));
  ASSERT_TRUE(board.Type("hi john"));
  ASSERT_TRUE(caller.WaitFor("hi john"));
  board.FunctionKey(4);
  // The whole banner and its line end: the board is back waiting for the choice.
  ASSERT_TRUE(caller.WaitFor("Chat mode OFF\xcd\xcd\xcd\n\r"));

  // F6 gives him the SysOp's box at the next showing of the menu.
  board.FunctionKey(6);
  ASSERT_TRUE(Choose(caller, 'X'));
  ASSERT_TRUE(caller.WaitFor("Quasarfall BBS  SysOp Menu"));
  ASSERT_TRUE(caller.WaitFor("Enter your choice: "));

  board.FunctionKey(5);
  ASSERT_TRUE(caller.WaitFor(kEmergencyNotice));
  ASSERT_TRUE(caller.WaitClosed());
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  // His rights were for that call only.
  EXPECT_EQ(dir.Read("USERS.QFD")[3 * 1538 + 1537], 0);
}

}  // namespace
