// Callers on the line: registration, the game, the top ten, messages and
// comments, each through a real TCP connection to the board's modem.
#include <gtest/gtest.h>

#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// Six text fields start 256 bytes apart, at 0 to 1280, and two flag bytes follow at 1536 and 1537:
// 6 * 256 + 2 = 1538.
constexpr size_t kUser = 1538;  // bytes of a record of USERS.QFD

// The caller on the board's line after the modem has answered.
bool Answered(Board& board) {
  return board.WaitFor(ConsoleMessage("Ring detected - answering phone")) &&
         board.WaitFor(ConsoleMessage("Connection established at 2400 baud."));
}

// Checks both ends of a hang-up: the caller's connection closes, then the console reports it.
// Waiting for "Ready for calls" matters before another call, since the board has one line and
// turns a second caller away.
bool HungUp(Board& board, Caller& caller) {
  return caller.WaitClosed() && board.WaitFor(ConsoleMessage("User disconnected")) &&
         board.WaitFor(ConsoleMessage("Ready for calls"));
}

class CallerTest : public FreshBoardTest {};

TEST_F(CallerTest, RegistersAndPlaysTheGameWhoseScoreLandsInTheGameFile) {
  Pilot john = JohnSmith();
  Caller caller(board.Port());
  ASSERT_TRUE(Answered(board));
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(Register(caller, john));
  // The SysOp saw it all on the console.
  ASSERT_TRUE(board.WaitFor("Your logon information has been saved. Welcome into the BBS!"));

  std::string users = dir.Read("USERS.QFD");
  // Records count from 0, so record 3 starts at 3 * 1538 = 4614 and the file has 6152 bytes. The
  // size is asserted first because the checks below index into it.
  ASSERT_EQ(users.size(), 4 * kUser);  // the new caller at record 3 behind a filler
  EXPECT_EQ(TextField(users, 3 * kUser + 0), "JOHN");
  EXPECT_EQ(TextField(users, 3 * kUser + 256), "SMITH");
  EXPECT_EQ(TextField(users, 3 * kUser + 512), "FALCON");
  EXPECT_EQ(TextField(users, 3 * kUser + 768), "Dallas");
  EXPECT_EQ(TextField(users, 3 * kUser + 1024), "TX");
  EXPECT_EQ(TextField(users, 3 * kUser + 1280), "555-1234");
  EXPECT_EQ(users[3 * kUser + 1536], 1);  // validated: no voice validation asked for
  EXPECT_EQ(users[3 * kUser + 1537], 0);  // no SysOp

  ASSERT_TRUE(PlayOneRound(caller, john));
  // The file the door was given is still there after the round. It is compared whole, so a changed
  // line, order or line end fails the test.
  EXPECT_EQ(dir.Read("DORINFO1.DEF"),
            "Quasar Station\r\nJane\r\nDoe\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nDallas, TX\r\n0\r\n100\r\n30\r\n");
  std::string players = dir.Read("QFPLAYER.DAT");
  // The leading "\n" ties the match to the start of a line, and the tabs pin the values to their
  // columns.
  EXPECT_NE(players.find("\nJOHN SMITH\t0\t1\t0\t0\t"), std::string::npos) << players;

  ASSERT_TRUE(LogOff(caller, john));
  ASSERT_TRUE(HungUp(board, caller));
}

TEST_F(CallerTest, WhoHangsUpInTheGameFreesTheLineThatWasBusyMeanwhile) {
  Pilot john = JohnSmith();
  {
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    // One line: a second caller is turned away and the call goes on.
    Caller second(board.Port());
    ASSERT_TRUE(second.WaitFor("The line is busy."));
    ASSERT_TRUE(second.WaitClosed());
    ASSERT_TRUE(Register(caller, john));
    ASSERT_TRUE(Choose(caller, 'P'));
    ASSERT_TRUE(caller.WaitFor("Command: "));
    // He drops the connection while the game waits at its prompt, without leaving the game or
    // logging off, so the board has to end the door by itself.
    caller.Close();
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("User disconnected")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  std::string log = dir.Read("qfbbs.log");
  // His hang-up, then the door's end that it brought.
  size_t hangUp = log.find("hang-up by the caller");
  // hangUp is the starting point of the next search, which finds the door's end only when it is
  // logged behind the hang-up. It has to be a real position for that.
  ASSERT_NE(hangUp, std::string::npos) << log;
  EXPECT_NE(log.find("door QF2.EXE ended: the call ended during it", hangUp), std::string::npos) << log;
  // The next call is answered as usual, and he is on file.
  Caller caller(board.Port());
  ASSERT_TRUE(Answered(board));
  ASSERT_TRUE(LogOnAs(caller, john));
  // Register() saved his record before he hung up, so this time the board asks for his password
  // instead of his details.
  ASSERT_TRUE(EnterPassword(caller, john));
  ASSERT_TRUE(LogOff(caller, john));
  ASSERT_TRUE(HungUp(board, caller));
}

// Makes its own BoardDir instead of using the fixture, because two boards run on the same
// directory one after the other. The inner block ends the first before the second starts.
TEST(Caller, SeesHimselfInTheTopTenAfterTheMaintenanceRunOfARestart) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Pilot john = JohnSmith();
  {
    Board board(dir, ConsoleMode::Plain, kFastConnect);
    ASSERT_TRUE(StartFreshBoard(board));
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    ASSERT_TRUE(Register(caller, john));
    ASSERT_TRUE(PlayOneRound(caller, john));
    ASSERT_TRUE(LogOff(caller, john));
    ASSERT_TRUE(HungUp(board, caller));
    board.FunctionKey(1);
    // The first board must have ended before its files are read and changed below.
    ASSERT_EQ(board.WaitExit(), 2);
  }
  // His score is not in the list yet, although he has played. Finding him there after the restart
  // therefore shows the maintenance run at work.
  EXPECT_EQ(dir.Read("TOPTEN.TXT").find("JOHN SMITH"), std::string::npos);

  // The last run was on another day: the restart runs maintenance first.
  std::string maint = dir.Read("MAINT.QFD");
  ASSERT_EQ(maint.size(), 512u);
  const std::string aged = "Mon, 1 Jan 90!";
  // The date is stored as a length byte and its text. The new text has 14 characters, so byte 14
  // and the text replace the first 15 bytes, and the file keeps its 512 bytes.
  maint.replace(0, 1 + aged.size(), std::string(1, char(aged.size())) + aged);
  dir.Write("MAINT.QFD", maint);

  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Running maintenance program")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Maintenance program run")));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("System ready for calls. [F2] for help.")));
  // The maintenance run has put today's date in place of the aged one.
  EXPECT_EQ(TextField(dir.Read("MAINT.QFD"), 0), TodayDateText());
  EXPECT_NE(dir.Read("TOPTEN.TXT").find("JOHN SMITH"), std::string::npos);

  // He calls again, gives his password in another case, and asks for the top ten.
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, john));
  Pilot again = john;
  again.password = "FalCon";
  ASSERT_TRUE(EnterPassword(caller, again));
  ASSERT_TRUE(Choose(caller, 'T'));
  ASSERT_TRUE(caller.WaitFor("JOHN SMITH"));
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, john));
  ASSERT_TRUE(HungUp(board, caller));
}

TEST_F(CallerTest, MessageEnteredByOneCallerIsReadByTheNext) {
  Pilot john = JohnSmith(), mary = MaryJones();
  {
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    ASSERT_TRUE(Register(caller, john));
    ASSERT_TRUE(Choose(caller, 'E'));
    ASSERT_TRUE(caller.WaitFor("Do you want to enter a message?[Y/N]: "));
    ASSERT_TRUE(caller.Line("Y"));
    ASSERT_TRUE(caller.WaitFor("To[ALL] : "));
    ASSERT_TRUE(caller.Line("Mary"));
    ASSERT_TRUE(caller.WaitFor("Subject : "));
    ASSERT_TRUE(caller.Line("Docking fees"));
    // The empty line ends the entry; only then does the board ask whether to save.
    for (const char* line : {"Meet me at the starport.", "Bring crystals.", ""}) {
      ASSERT_TRUE(caller.WaitFor("->"));
      ASSERT_TRUE(caller.Line(line));
    }
    ASSERT_TRUE(caller.WaitFor("Do you want to save this message?[Y/N]: "));
    ASSERT_TRUE(caller.Line("Y"));
    ASSERT_TRUE(caller.WaitFor("Is this a private message?[Y/N]: "));
    ASSERT_TRUE(caller.Line("N"));
    ASSERT_TRUE(caller.WaitFor("Message saved!"));
    ASSERT_TRUE(ToMenu(caller));
    ASSERT_TRUE(LogOff(caller, john));
    ASSERT_TRUE(HungUp(board, caller));
  }
  std::string headers = dir.Read("MESSAGE.QFD");
  // Two headers of 69 bytes each: the first belongs to the message a fresh board starts with, the
  // second, from byte 69 on, to John's. Its text fields lie 21 bytes apart, at 0, 21 and 42.
  ASSERT_EQ(headers.size(), 2 * 69u);
  EXPECT_EQ(TextField(headers, 69 + 0), "Mary");
  EXPECT_EQ(TextField(headers, 69 + 21), "JOHN SMITH");
  EXPECT_EQ(TextField(headers, 69 + 42), "Docking fees");
  EXPECT_EQ(headers[69 + 63], 0);  // public
  EXPECT_EQ(Int16Field(headers, 69 + 65), 2);
  EXPECT_EQ(Int16Field(headers, 69 + 67), 2);
  // John's two lines follow the board's own; the empty line that ended his entry is not stored.
  EXPECT_EQ(dir.Read("MSGTEXT.QFD"),
            "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\nMeet me at the starport.\r\nBring crystals.\r\n");

  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, mary));
  ASSERT_TRUE(Register(caller, mary));
  ASSERT_TRUE(Choose(caller, 'R'));
  // The range counts both messages, so John's is number 2, which she picks below.
  ASSERT_TRUE(caller.WaitFor("Message range: 1 to 2"));
  ASSERT_TRUE(caller.WaitFor("[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: "));
  ASSERT_TRUE(caller.Line("2"));
  // The list ends with the prompt, so that "Q" is sent only after the board has shown the whole
  // message and asks again.
  for (const char* shown : {"To      : Mary", "From    : JOHN SMITH", "Subject : Docking fees", "Private : False",
                            "Read    : False", "Meet me at the starport.", "Bring crystals.",
                            "[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: "})
    ASSERT_TRUE(caller.WaitFor(shown));
  ASSERT_TRUE(caller.Line("Q"));
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, mary));
  ASSERT_TRUE(HungUp(board, caller));
}

TEST_F(CallerTest, CommentIsReadByTheSysOpCallingIn) {
  Pilot john = JohnSmith();
  {
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    ASSERT_TRUE(Register(caller, john));
    // The SysOp's commands are not his.
    ASSERT_TRUE(Choose(caller, '2'));
    ASSERT_TRUE(caller.WaitFor("***!!SECURITY VIOLATION!!***"));
    ASSERT_TRUE(ToMenu(caller));
    ASSERT_TRUE(Choose(caller, 'C'));
    ASSERT_TRUE(caller.WaitFor("Comment to SysOp:"));
    for (const char* line : {"The warp drive hums.", ""}) {
      ASSERT_TRUE(caller.WaitFor(":>"));
      ASSERT_TRUE(caller.Line(line));
    }
    ASSERT_TRUE(caller.WaitFor("Thank you for the comment!"));
    ASSERT_TRUE(ToMenu(caller));
    ASSERT_TRUE(LogOff(caller, john));
    ASSERT_TRUE(HungUp(board, caller));
  }
  std::string comments = dir.Read("COMMENTS.QFD");
  std::string header = "\r\nJOHN SMITH - " + TodayDateText() + " - ";
  size_t at = comments.find(header);
  ASSERT_NE(at, std::string::npos) << comments;
  // The five characters behind the header are skipped, and the rest has to match up to the end of
  // the file. So this also shows that nothing follows the comment.
  EXPECT_EQ(comments.substr(at + header.size() + 5), "\r\n\r\nThe warp drive hums.\r\n\r\n");

  Pilot sysop = SystemOperator();
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, sysop));
  // The SysOp is on file in a fresh board, so he gives a password where the others register.
  ASSERT_TRUE(EnterPassword(caller, sysop));
  // Looks back over all that was received instead of waiting, since the menu has already come by
  // the end of the log-on.
  EXPECT_NE(caller.Received().find("Quasarfall BBS  SysOp Menu"), std::string::npos);
  // The same choice that was refused to John as a violation shows the SysOp the comments.
  ASSERT_TRUE(Choose(caller, '2'));
  ASSERT_TRUE(caller.WaitFor("JOHN SMITH - " + TodayDateText()));
  ASSERT_TRUE(caller.WaitFor("The warp drive hums."));
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, sysop));
  ASSERT_TRUE(HungUp(board, caller));
}

}  // namespace
