// A caller with the system's telnet client, driven by expect.
#include <gtest/gtest.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

TEST(TelnetClient, NewCallerRegistersInColour) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  // The modem's usual connect time: this caller is as real as it gets.
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  Pilot p = MaryJones();
  // The script gets the port first and the pilot's answers after it, by position, so this order
  // has to agree with the script's.
  Program caller({"expect", std::string(QF_SOURCE_DIR) + "/tests/e2e/telnet_caller.exp", std::to_string(board.Port()),
                  p.first, p.last, p.password, p.phone, p.city, p.state},
                 dir.Path());
  // The call is over before the board's output and files are looked at. On failure the whole
  // dialogue is printed.
  EXPECT_EQ(caller.WaitExit(), 0) << caller.Received();

  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Connection established at 2400 baud.")));
  ASSERT_TRUE(board.WaitFor("Your logon information has been saved. Welcome into the BBS!"));
  ASSERT_TRUE(board.WaitFor("Thanks for calling, MARY!"));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));

  std::string users = dir.Read("USERS.QFD");
  // The new caller's record is the fourth, index 3, and starts at byte 4614. The fields checked
  // lie 256 bytes apart within it.
  ASSERT_EQ(users.size(), 4 * 1538u);
  EXPECT_EQ(TextField(users, 3 * 1538 + 0), "MARY");
  EXPECT_EQ(TextField(users, 3 * 1538 + 256), "JONES");
  EXPECT_EQ(TextField(users, 3 * 1538 + 512), "NEBULA");
  EXPECT_EQ(TextField(users, 3 * 1538 + 768), "Reno");
  EXPECT_EQ(TextField(users, 3 * 1538 + 1024), "NV");
  EXPECT_EQ(TextField(users, 3 * 1538 + 1280), "555-9876");
}

}  // namespace
