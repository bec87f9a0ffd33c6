// The door file, the door runs, and the SysOp's commands around them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "control/globals.h"
#include "serial/com_port.h"
#include "services/doors.h"
#include "services/sysop_menu.h"
#include "services/user_menu.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

// A stand-in door that notes its command line and its door file.
void MakeRecordingDoor(const std::string& name) {
  // "$*" joins the arguments with blanks, so a door started without arguments leaves a lone
  // newline in ARGS.TXT. The door file is copied while the door runs, which lets a test see what
  // was on disk at that moment. The exit code is not zero on purpose: the board must not take it
  // for a failed start.
  WriteFileBytes(name, "#!/bin/sh\necho \"$*\" > ARGS.TXT\n[ -f DORINFO1.DEF ] && cp DORINFO1.DEF SEEN.DEF\nexit 3\n");
  // The script needs the execute bit to be started as a program.
  chmod(name.c_str(), 0755);
}

// The caller is written straight into CurrentUser, without a log-on; tests that need SysOp rights
// or odd names change the record afterwards.
class DoorsTest : public CallerTest {
 protected:
  void SetUp() override {
    CallerTest::SetUp();
    CurrentUser = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false);
  }
};

// One kind of call with the three lines of the door file that depend on it: the fourth (port), the
// fifth (speed) and the tenth (ANSI).
struct DoorInfoCase {
  const char* name;
  bool local;
  int speed;
  bool ansi;
  const char* comLine;
  const char* speedLine;
  const char* ansiLine;
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const DoorInfoCase& c, std::ostream* os) { *os << c.name; }

class DoorInfoTest : public DoorsTest, public ::testing::WithParamInterface<DoorInfoCase> {};

TEST_P(DoorInfoTest, TwelveLines) {
  const DoorInfoCase& c = GetParam();
  if (c.local)
    LocalCall();
  else
    RemoteCall(c.speed);
  // Set after the call is set up, so nothing the set-up does to the flag can reach the file.
  AnsiFlag = c.ansi;
  WriteDoorInfo();
  // The whole file is compared, so the CR LF ends, the order and the absence of a thirteenth line
  // count as well. For Modem300NoAnsi the varying lines are COM1, "300 BAUD,N,8,1" and 0.
  EXPECT_EQ(ReadFileBytes("DORINFO1.DEF"), std::string("Outer Rim\r\nAda\r\nByron\r\n") + c.comLine + "\r\n" +
                                               c.speedLine + "\r\n0\r\nJOHN\r\nSMITH\r\nDALLAS, TX\r\n" + c.ansiLine +
                                               "\r\n100\r\n45\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DoorInfoTest,
    ::testing::Values(DoorInfoCase{"Local", true, 0, true, "COM0", "0 BAUD,N,8,1", "1"},
                      DoorInfoCase{"Modem300NoAnsi", false, 300, false, "COM1", "300 BAUD,N,8,1", "0"},
                      DoorInfoCase{"Modem2400", false, 2400, true, "COM1", "2400 BAUD,N,8,1", "1"}),
    [](const ::testing::TestParamInfo<DoorInfoCase>& info) { return std::string(info.param.name); });

TEST_F(DoorsTest, ControlBytesOfTheCallerBecomeBlanks) {
  // The hex escapes end where they should because H and T are not hex digits; a letter from A to F
  // there would be swallowed into the byte.
  CurrentUser = MakeUser("JO\x01HN", "SM\x7fTH", "", "DAL\r\nLAS", "T\x1a", "", true, false);
  LocalCall();
  WriteDoorInfo();
  std::vector<std::string> lines = FileLines("DORINFO1.DEF");
  // A CR LF let through from the city would split its line and raise the count to 13. The
  // assertion also keeps the indexes below in range.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[6], "JO HN");
  EXPECT_EQ(lines[7], "SM TH");
  // Each control byte becomes one blank, so the CR LF pair leaves two, and the byte after the T
  // leaves one at the end of the line.
  EXPECT_EQ(lines[8], "DAL  LAS, T ");
}

TEST_F(DoorsTest, MissingGameGivesTheFailureTextAndWelcomeBack) {
  LocalCall();
  PlayGame();
  EXPECT_NE(con.Transcript().find("Beaming you aboard your ship, sir.\r\nTransporters are non-functional!\r\n"
                                  "Welcome back, sir.\r\n"),
            std::string::npos)
      << con.Transcript();
  EXPECT_FALSE(HangUpFlag);
  // The door file is written before the start is tried, and a failed start leaves it in place.
  EXPECT_TRUE(PathExists("DORINFO1.DEF"));
}

TEST_F(DoorsTest, GameRunsWithTheDoorFileAndNoCommandLine) {
  MakeRecordingDoor("QF2.EXE");
  LocalCall();
  const unsigned bps = com.uart.Bps();
  PlayGame();
  // A local call leaves the port as the call-waiting loop had it.
  EXPECT_TRUE(PortOpen);
  EXPECT_EQ(com.uart.Bps(), bps);
  EXPECT_EQ(ReadFileBytes("ARGS.TXT"), "\n");
  // The door's own copy equals the file found afterwards: it was complete before the door started
  // and the return did not change it.
  EXPECT_EQ(ReadFileBytes("SEEN.DEF"), ReadFileBytes("DORINFO1.DEF"));
  // A door's own exit code means nothing to the board.
  EXPECT_EQ(con.Transcript().find("non-functional"), std::string::npos);
  EXPECT_NE(con.Transcript().find("Welcome back, sir."), std::string::npos);
  PlayGame();
  EXPECT_EQ(ReadFileBytes("SEEN.DEF"), ReadFileBytes("DORINFO1.DEF"));
}

TEST_F(DoorsTest, SecondGameCommandLines) {
  MakeRecordingDoor("VREX_PGM.EXE");
  // Without this switch PlaySecondGame refuses before it looks for the program; see
  // SecondGameNeedsTheSwitch.
  SecondGameFlag = true;
  LocalCall();
  PlaySecondGame();
  // This door learns about the caller from its command line instead of a door file. The field
  // after "!" has four characters: LOCA for a local call, or the speed padded with zeros, so 300
  // becomes 0300.
  EXPECT_EQ(ReadFileBytes("ARGS.TXT"), "!LOCA JOHN SMITH\n");
  EXPECT_FALSE(PathExists("DORINFO1.DEF"));
  EXPECT_NE(con.Transcript().find("Welcome back, sir.\r\n"), std::string::npos);

  // The same user now calls by modem. The door overwrites ARGS.TXT, so the next read shows the
  // second run alone.
  RemoteCall(300);
  PlaySecondGame();
  EXPECT_EQ(ReadFileBytes("ARGS.TXT"), "!0300 JOHN SMITH\n");
  // The port is the board's again, at the caller's speed, and the line held.
  EXPECT_TRUE(PortOpen);
  EXPECT_EQ(com.uart.Bps(), 300u);
  // A drop of DTR would make the modem hang up, so the caller must come through the door run
  // without one.
  EXPECT_EQ(com.wire.DtrDrops(), 0);
  EXPECT_FALSE(HangUpFlag);
}

TEST_F(DoorsTest, SecondGameNeedsTheSwitch) {
  MakeRecordingDoor("VREX_PGM.EXE");
  LocalCall();
  PlaySecondGame();
  // The whole transcript is compared: neither the announcement nor the welcome back may appear
  // around the refusal.
  EXPECT_EQ(con.Transcript(), "Vrex Wars is NOT available on this system\r\n");
  // The door is there and could have run, so it is the switch that stopped it and not a missing
  // program.
  EXPECT_FALSE(PathExists("ARGS.TXT"));
}

TEST_F(DoorsTest, MissingSecondGame) {
  SecondGameFlag = true;
  LocalCall();
  PlaySecondGame();
  EXPECT_NE(con.Transcript().find("Transporters non-functional!\r\nWelcome back, sir.\r\n"), std::string::npos);
}

TEST_F(DoorsTest, CallerWhoHangsUpDuringTheDoorIsDisconnected) {
  MakeRecordingDoor("QF2.EXE");
  RemoteCall();
  // The announcement has already reached the caller when he leaves, so the door still runs and
  // leaves ARGS.TXT. The loss shows when the board takes over again, before it can send the
  // welcome.
  caller.WaitFor("Beaming you aboard your ship, sir.").HangUp();
  PlayGame();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(Received().find("Welcome back"), std::string::npos);
  EXPECT_TRUE(PathExists("ARGS.TXT"));
}

TEST_F(DoorsTest, HangUpAtTheAnnouncementRunsNothing) {
  MakeRecordingDoor("QF2.EXE");
  RemoteCall();
  // Here the carrier is gone before the first text, so the board gives up at the announcement,
  // before the door file is written.
  com.wire.SetDcd(false);
  PlayGame();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_FALSE(PathExists("DORINFO1.DEF"));
  EXPECT_FALSE(PathExists("ARGS.TXT"));
}

TEST_F(DoorsTest, EditorForTheSysOp) {
  CurrentUser.SysOp = 1;
  LocalCall();
  // No editor program was made, so its start fails. The door file is written for it all the same,
  // with COM0 for the local SysOp.
  SysOpCommand('1');
  EXPECT_NE(con.Transcript().find("Transfering you to Inter-Galactic control system.\r\nUnable to establish link!\r\n"
                                  "Welcome back, sir.\r\n"),
            std::string::npos)
      << con.Transcript();
  std::vector<std::string> lines = FileLines("DORINFO1.DEF");
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[3], "COM0");
}

TEST_F(DoorsTest, CloseBoardAsksUntilYesOrNo) {
  CurrentUser.SysOp = 1;
  LocalCall();
  con.WaitFor("Enter your choice: ").Line("3");
  // "x" and an empty line bring the question again, while "N" goes back to the menu. That is why
  // the menu prompt is awaited once more before the second "3".
  for (const char* reply : {"x", "", "N"}) con.WaitFor("CONFIRM SHUT-DOWN?[Y/N]: ").Line(reply);
  con.WaitFor("Enter your choice: ").Line("3");
  con.WaitFor("CONFIRM SHUT-DOWN?[Y/N]: ").Line("y");
  EXPECT_EQ(HaltCode([] { UserMenu(); }), 2);
  const std::string& t = con.Transcript();
  std::string warning = "**WARNING: SYSTEM CAN NOT BE RE-LOADED REMOTELY!**\r\nCONFIRM SHUT-DOWN?[Y/N]: ";
  // One unbroken search string shows that the warning is repeated with each question and that
  // nothing else comes between an answer and the next one.
  EXPECT_NE(t.find("3\r\n" + warning + "x\r\n" + warning + "\r\n" + warning + "N\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("y\r\n\xfe Remote system shut-down bye SysOp\r\n\xfe Closing communications port. Connection "
                   "will be lost\r\n\xfe Exiting system\r\n"),
            std::string::npos)
      << t;
  EXPECT_FALSE(PortOpen);
  EXPECT_FALSE(com.wire.Dtr());
}

TEST_F(DoorsTest, HangUpAtTheShutDownQuestionKeepsTheBoard) {
  CurrentUser.SysOp = 1;
  RemoteCall();
  caller.WaitFor("CONFIRM SHUT-DOWN?[Y/N]: ").HangUp();
  // The halt code is -1 and not 2: a hang-up at the question does not count as a yes, and the port
  // stays open for the board to go on.
  EXPECT_EQ(HaltCode([] { CloseBoard(); }), -1);
  EXPECT_TRUE(HangUpFlag);
  EXPECT_TRUE(PortOpen);
}

// The SysOp confirms and his carrier drops in the first shut-down line: the
// board still closes, and the line is dropped once, with nothing sent after
// the modem reset (the second line or the colour would drop it again).
TEST_F(DoorsTest, HangUpDuringTheShutDownLinesStillClosesAndDisconnectsOnce) {
  CurrentUser.SysOp = 1;
  RemoteCall();
  AnsiFlag = true;
  // A step with an empty reply drops the carrier as soon as its text has gone out, here in the
  // middle of the first shut-down line.
  AnswerOnTheWire({{"SHUT-DOWN?", "y\r"}, {"shut-down bye", ""}});
  EXPECT_EQ(HaltCode([] { CloseBoard(); }), 2);
  EXPECT_EQ(WireStepsLeft(), 0u);
  // "shut-down bye" has 13 characters, so the rest begins right behind it. Not even " SysOp" may
  // follow on the wire, just the modem reset.
  EXPECT_EQ(wireSeen.substr(wireSeen.rfind("shut-down bye") + 13), "ATM1H0S0=0E0\r");
  EXPECT_EQ(Count(con.Transcript(), "\xfe User disconnected"), 1u) << con.Transcript();
  EXPECT_TRUE(con.Transcript().ends_with("\xfe Exiting system\r\n"));
  EXPECT_FALSE(PortOpen);
}

}  // namespace
