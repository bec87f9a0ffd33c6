// The board's first start in an empty directory, and the start after it.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// One directory serves two starts. The first Board lives in its own block and has ended before its
// files are read and before a second Board opens the same directory.
TEST(FirstStart, AsksTheSysOpCreatesTheFilesAndRunsMaintenanceOnce) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  {
    Board board(dir);
    ASSERT_TRUE(board.Start());
    ASSERT_TRUE(board.WaitFor(ConsoleMessage("Initializing system.")));
    ASSERT_TRUE(board.WaitFor(ConsoleMessage("USERS.QFD file not found. Creating a new one.")));
    // Answers out of range are asked again; Y/N answers count by their
    // first letter in either case.
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"Enter the SysOp's password: ", "secret"},
        {"Enter the SysOp's city: ", "Springfield"},
        {"Enter the SysOp's state abbreviation: ", "IL"},
        {"Enter the SysOp's phone number: ", "555-0100"},
        {"Enter the name of this BBS: ", "Quasar Station"},
        {"Enter SysOp's first name: ", "Jane"},
        {"Enter SysOp's last name: ", "Doe"},
        {"Enter you modems com-port[1-2]: ", "3"},
        {"Enter you modems com-port[1-2]: ", "1"},
        {"Enter default baud rate[1-300,2-1200,3-2400]: ", "2400"},
        {"Enter default baud rate[1-300,2-1200,3-2400]: ", "3"},
        {"Enter time allowed for each game: ", "45"},
        {"Do you require voice validation?[Y/N]: ", ""},
        {"Do you require voice validation?[Y/N]: ", "no"},
        {"Do you want the speaker to the modem on?[Y/N]: ", "n"},
    };
    // Three questions stand twice because their first answer is refused: 3 lies outside 1-2, 2400
    // is the rate and not its number 1-3, and an empty line is neither Y nor N. Answers go out
    // only after their question, so a question missing or out of place stops the test there.
    for (const auto& [question, answer] : dialogue) {
      ASSERT_TRUE(board.WaitFor(question));
      board.Send(answer + "\r");
    }
    // Two of these lines differ only in their last character: "help!" ends the start itself,
    // "help." follows the maintenance run. Waiting for the second one makes sure that the files
    // read below are those the maintenance program left behind.
    for (const char* message : {
             "CONFIG.QFD created.",
             "MAINT.QFD created. Maintenance program will run when system cycles",
             "MESSAGE.QFD created.",
             "MSGTEXT.QFD created.",
             "COMMENTS.QFD created.",
             "System initialized. All record files existant.",
             "Preparing system for calls",
             "System ready for calls. [F2] for help!",
             "Running maintenance program",
             "Maintenance program run",
             "System ready for calls. [F2] for help.",
         })
      ASSERT_TRUE(board.WaitFor(ConsoleMessage(message), 60));
    // The password was shown as asterisks only.
    EXPECT_NE(board.Received().find("Enter the SysOp's password: ******"), std::string::npos);
    // The password was typed in small letters, so this finds an echo of the keys as they came.
    EXPECT_EQ(board.Received().find("secret"), std::string::npos);
    board.FunctionKey(1);
    ASSERT_TRUE(board.WaitFor(ConsoleMessage("Closing system")));
    // 2 is the exit code of a board closed with F1; a start that is refused ends with 1.
    EXPECT_EQ(board.WaitExit(), 2);
    // Read after the exit: the board takes single keys and echoes them itself while it runs, and
    // must give the terminal back with echo and line input on, or the SysOp's shell would not show
    // what he types.
    termios modes = board.ConsoleModes();
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ICANON);
  }

  std::string users = dir.Read("USERS.QFD");
  // A record is six text fields of 256 bytes and two flag bytes: 6 * 256 + 2 = 1538.
  ASSERT_EQ(users.size(), 2u * 1538);  // the filler record 0, the SysOp at 1
  const size_t sysop = 1538;
  EXPECT_EQ(TextField(users, sysop + 0), "SYSTEM");
  EXPECT_EQ(TextField(users, sysop + 256), "OPERATOR");
  // Typed as "secret": passwords are stored in capitals.
  EXPECT_EQ(TextField(users, sysop + 512), "SECRET");
  EXPECT_EQ(TextField(users, sysop + 768), "Springfield");
  EXPECT_EQ(TextField(users, sysop + 1024), "IL");
  EXPECT_EQ(TextField(users, sysop + 1280), "555-0100");
  EXPECT_EQ(users[sysop + 1536], 1);  // validated
  EXPECT_EQ(users[sysop + 1537], 1);  // SysOp

  std::string config = dir.Read("CONFIG.QFD");
  // Three texts of 256 bytes, three 16-bit numbers and two flag bytes: 768 + 6 + 2 = 776.
  ASSERT_EQ(config.size(), 776u);
  EXPECT_EQ(TextField(config, 0), "Quasar Station");
  EXPECT_EQ(TextField(config, 256), "Jane");
  EXPECT_EQ(TextField(config, 512), "Doe");
  EXPECT_EQ(Int16Field(config, 768), 1);
  // The answer was 3; the file holds the rate it stands for, not the number of the choice.
  EXPECT_EQ(Int16Field(config, 770), 2400);
  EXPECT_EQ(Int16Field(config, 772), 45);
  EXPECT_EQ(config[774], 0);  // voice validation
  EXPECT_EQ(config[775], 0);  // speaker

  // The maintenance run has replaced the initial texts with its date and time.
  std::string maint = dir.Read("MAINT.QFD");
  ASSERT_EQ(maint.size(), 512u);
  EXPECT_EQ(TextField(maint, 0), TodayDateText());
  // Only the form of the time is checked, five characters with a colon in the middle, since the
  // minute of the run is not known here.
  EXPECT_EQ(TextField(maint, 256).size(), 5u);
  EXPECT_EQ(TextField(maint, 256)[2], ':');

  std::string headers = dir.Read("MESSAGE.QFD");
  // Three texts 21 bytes apart, two flag bytes and two 16-bit numbers: 63 + 2 + 4 = 69.
  ASSERT_EQ(headers.size(), 69u);
  EXPECT_EQ(TextField(headers, 0), "All");
  // The name is cut at 20 characters, all that a 21-byte field leaves room for beside one further
  // byte.
  EXPECT_EQ(TextField(headers, 21), "Quasarfall BBS v.1.0");
  EXPECT_EQ(TextField(headers, 42), "SUCCESS!");
  EXPECT_EQ(headers[63], 0);  // private
  EXPECT_EQ(headers[64], 0);  // read
  EXPECT_EQ(Int16Field(headers, 65), 1);
  EXPECT_EQ(Int16Field(headers, 67), 1);
  EXPECT_EQ(dir.Read("MSGTEXT.QFD"), "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\n");

  std::string comments = dir.Read("COMMENTS.QFD");
  // The time comes after this head and is left out of the comparison.
  std::string head = "Quasarfall BBS System v.1.00C Beta - " + TodayDateText() + " - ";
  EXPECT_EQ(comments.substr(0, head.size()), head);
  EXPECT_NE(comments.find("\r\nCongratulations SysOp! You now have a Quasarfall game going!\r\n"), std::string::npos);

  // What the maintenance program wrote for the callers.
  EXPECT_TRUE(dir.Has("TOPTEN.TXT"));
  EXPECT_TRUE(dir.Has("QFMESG.DAT"));

  // The second start asks nothing and, on the same day, runs no maintenance.
  Board again(dir);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitFor(ConsoleMessage("Initializing system.")));
  ASSERT_TRUE(again.WaitFor(ConsoleMessage("System initialized. All record files existant.")));
  ASSERT_TRUE(again.WaitFor(ConsoleMessage("System ready for calls. [F2] for help!")));
  again.FunctionKey(1);
  EXPECT_EQ(again.WaitExit(), 2);
  // Ten of the twelve set-up questions contain "Enter", so its absence shows that the dialogue did
  // not run. The exit was waited for first, so the search covers the whole run.
  EXPECT_EQ(again.Received().find("Enter"), std::string::npos);
  EXPECT_EQ(again.Received().find("Running maintenance program"), std::string::npos);
}

}  // namespace
