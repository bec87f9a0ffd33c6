// The user menu: its screen, every key, the SysOp box and gate, and the
// simple commands.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/globals.h"
#include "pc/machine.h"
#include "services/user_menu.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

// Runs the user menu against scripted replies and compares what it sends, byte for byte where
// layout matters. The tables hold the expected rows with their colour and frame bytes spelled as
// escapes; Bytes turns these into real bytes and MenuScreen assembles rows into a full screen. A
// test sets CurrentUser, opens a local or remote call, queues its replies and only then calls
// UserMenu, which runs until the call has ended. The checks then read the transcript, the files on
// disk and the global flags.
const char* const kUserBox[] = {
    R"(\x88\x8e\xb3                       \x8dQuasarfall BBS User Menu                              \x8e\xb3)",
    R"(\x88\x8e\xb3   \x88[\x8cP\x88]\x8e-\x8bPlay Quasarfall  \x88[\x8cT\x88] \x8e- \x8bTop Ten Rankings  \x88[\x8cN\x88]\x8e-\x8bGalactic newspaper       \x8e\xb3)",
    R"(\x88\x8e\xb3   \x88[\x8cB\x88]\x8e-\x8bBulletins        \x88[\x8cC\x88] \x8e- \x8bComment to SysOp  \x88[\x8cE\x88]\x8e-\x8bEnter a message          \x8e\xb3)",
    R"(\x88\x8e\xb3   \x88[\x8cR\x88]\x8e-\x8bRead messages    \x88[\x8cO\x88] \x8e- \x8bLog-Off system    \x88[\x8c!\x88]\x8e-\x8bPage the SysOp           \x8e\xb3)",
    R"(\x88\x8e\xb3                        \x88[\x8c#\x88] \x8e- \x8bList players                                   \x8e\xb3)",
};
const char* const kVrexLine =
    R"(\x88\x8e\xb3                        \x88[\x8cW\x88] \x8e- \x8bVrex Wars                                      \x8e\xb3)";
const char* const kSysOpBox[] = {
    R"(\x88\x8e\xb3                      \x8dQuasarfall BBS  SysOp Menu                             \x8e\xb3)",
    R"(\x88\x8e\xb3   \x88[\x8c1\x88]\x8e-\x8bRun editor       \x88[\x8c2\x88]\x8e \x8b- List comments     \x88[\x8c3\x88]\x8e-\x8bClose BBS                \x8e\xb3)",
    R"(\x88\x8e\xb3   \x88[\x8c*\x88]\x8e-\x8bValidate user    \x88[\x8c5\x88]\x8e \x8b- Delete comments   \x88[\x8c*\x88]\x8e-\x8bGrant SysOp to user      \x8e\xb3)",
};

// One corner, 77 line characters and the other corner make 79 columns; the two leading colour
// bytes take up no width once Plain has removed them.
std::string Top() { return Bytes(R"(\x88\x8e\xd5)") + std::string(77, '\xcd') + "\xb8"; }
std::string Bottom() { return Bytes(R"(\x88\x8e\xd4)") + std::string(77, '\xcd') + "\xbe"; }

// The whole menu screen as sent, lines ended by end.
std::string MenuScreen(bool vrex, bool sysop, const std::string& end) {
  // The order matters, as tests compare this text as one piece: user box, Vrex box, SysOp box with
  // its note, the availability note, the prompt. The prompt gets no line end because the echoed
  // key follows it directly.
  std::string s = Top() + end;
  for (const char* l : kUserBox) s += Bytes(l) + end;
  s += Bottom() + end;
  if (vrex) s += Top() + end + Bytes(kVrexLine) + end + Bottom() + end;
  if (sysop) {
    s += Top() + end;
    for (const char* l : kSysOpBox) s += Bytes(l) + end;
    s += Bottom() + end;
    s += Bytes(R"(\x8bWhen SysOp lists players he will see phone numbers and passwords also)") + end;
  }
  s += Bytes(R"(\x8c[*] - Denotes that option is not available yet.)") + end;
  s += Bytes(R"(\x89Enter your choice: )");
  return s;
}

class UserMenuTest : public CallerTest {
 protected:
  void SetUp() override {
    CallerTest::SetUp();
    // The player list tests rely on this order: the list shows the system operator first, then
    // these two as they were added.
    AddUser(MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "214-555-0101", true, false));
    AddUser(MakeUser("ANN", "LEE", "ORBIT", "RENO", "NV", "775-555-0102", false, false));
  }
  // Puts the caller straight into CurrentUser without a log-on. The stored record for the same
  // name is added with its last flag false, so sysop here changes only the copy in memory.
  void Caller(bool sysop) {
    CurrentUser = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "214-555-0101", true, sysop);
  }
  // Queue the console replies before calling this, since UserMenu does not return until the call
  // is over. Con.Done then proves that each queued reply was used, so a prompt that never came
  // fails the test.
  void RunMenu() {
    UserMenu();
    EXPECT_TRUE(HangUpFlag);
    EXPECT_TRUE(con.Done()) << "script stopped at " << con.Pending();
  }
  void Choose(const char* reply) { con.WaitFor("Enter your choice: ").Line(reply); }
  // Log-off follows the tested key because the menu would otherwise keep asking for another
  // choice.
  void ChooseLast(const char* reply) {
    Choose(reply);
    Choose("O");
  }
};

// Checks the expected rows themselves, so that a mistyped space in a table shows up here and not
// as a puzzling screen mismatch.
TEST(MenuTextTest, EveryBoxLineIsSeventyNineColumns) {
  auto width = [](const std::string& line) { return Plain(line).size(); };
  EXPECT_EQ(width(Top()), 79u);
  EXPECT_EQ(width(Bottom()), 79u);
  for (const char* l : kUserBox) EXPECT_EQ(width(Bytes(l)), 79u) << l;
  for (const char* l : kSysOpBox) EXPECT_EQ(width(Bytes(l)), 79u) << l;
  EXPECT_EQ(width(Bytes(kVrexLine)), 79u);
}

TEST_F(UserMenuTest, ScreenReachesAnAnsiCallerExactly) {
  SecondGameFlag = true;
  Caller(true);
  RemoteCall();
  AnsiFlag = true;
  caller.WaitFor("choice: ").HangUp();
  UserMenu();
  // Only the start of the received bytes is compared, so the menu must be the first thing sent;
  // whatever follows the hang-up is left out.
  std::string expected = Ansi(MenuScreen(true, true, "\n\r"));
  EXPECT_EQ(Received().substr(0, expected.size()), expected);
}

TEST_F(UserMenuTest, CallerWithoutSysOpFlagGetsTheUserBoxOnly) {
  Caller(false);
  LocalCall();
  ChooseLast("x");
  RunMenu();
  std::string screen = Plain(MenuScreen(false, false, "\r\n"));
  EXPECT_EQ(con.Transcript().substr(0, screen.size()), screen);
}

// Keys outside the table, 4 and 6 show the menu again with nothing between.
TEST_F(UserMenuTest, KeysWithoutACommandShowTheMenuAgain) {
  for (bool sysop : {false, true}) {
    Caller(sysop);
    LocalCall();
    // The log-off that ends the first pass leaves this flag set, and the second pass has to start
    // as a live call.
    HangUpFlag = false;
    // The comparison below starts at the first byte, so output of the previous pass must be gone.
    con.ClearTranscript();
    for (const char* key : {"x", "7", "4", "6", "", " ", "*"}) Choose(key);
    Choose("O");
    RunMenu();
    std::string screen = Plain(MenuScreen(false, sysop, "\r\n"));
    std::string t = con.Transcript();
    for (const char* key : {"x", "7", "4", "6", "", " ", "*"}) {
      // The empty key gives the screen and a bare line end. Cutting off exactly this much each
      // time means one extra byte between two screens makes the next comparison fail.
      std::string echoed = screen + key + "\r\n";
      ASSERT_EQ(t.substr(0, echoed.size()), echoed) << "key [" << key << "]";
      t = t.substr(echoed.size());
    }
    // Seven keys were cut away; what is left starts with the eighth screen, the one answered by O.
    EXPECT_EQ(t.substr(0, screen.size()), screen);
  }
}

TEST_F(UserMenuTest, SysOpBoxFollowsTheF6Key) {
  Caller(false);
  LocalCall();
  // F6 is pressed while the prompt waits, and the empty line after it makes the menu draw again
  // with the changed flag.
  con.WaitFor("Enter your choice: ").FunctionKey(6).Enter();
  con.WaitFor("Enter your choice: ").Line("5");  // now a SysOp: the comments go
  con.WaitFor("Enter your choice: ").FunctionKey(6).Enter();
  ChooseLast("2");
  RunMenu();
  const std::string& t = con.Transcript();
  // Five screens are drawn: plain, then F6; SysOp box, then 5; SysOp box, then F6 again; plain,
  // then 2, which is refused; plain, then O. That gives two SysOp boxes and one violation.
  EXPECT_EQ(Count(t, "Quasarfall BBS  SysOp Menu"), 2u);
  EXPECT_EQ(Count(t, "When SysOp lists players he will see phone numbers and passwords also"), 2u);
  EXPECT_NE(t.find("[COMMENT FILE ERASED]"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("COMMENTS.QFD"), "");
  EXPECT_EQ(Count(t, "***!!SECURITY VIOLATION!!***"), 1u);
  EXPECT_FALSE(CurrentUser.SysOp);
  EXPECT_EQ(ReadUser(3).SysOp, 0);
}

TEST_F(UserMenuTest, SysOpKeysAreRefusedToACaller) {
  Caller(false);
  LocalCall();
  // Taken before the menu runs, so the comparison at the end shows that the refused 5 erased
  // nothing.
  std::string comments = ReadFileBytes("COMMENTS.QFD");
  for (const char* key : {"1", "2", "3", "5"}) Choose(key);
  Choose("O");
  RunMenu();
  const std::string& t = con.Transcript();
  EXPECT_EQ(Count(t, "\x07\x07\x07***!!SECURITY VIOLATION!!***\x07\x07\x07\r\n"), 4u);
  EXPECT_EQ(t.find("SysOp Menu"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("COMMENTS.QFD"), comments);
  // DORINFO1.DEF is the usual file for handing caller details to a door program; its absence shows
  // that the refused 1 wrote none.
  EXPECT_FALSE(PathExists("DORINFO1.DEF"));
}

TEST_F(UserMenuTest, FileKeysShowTheirFiles) {
  WriteFileBytes("TOPTEN.TXT", "1. ZORG 9999\r\n");
  WriteFileBytes("BULLETIN.QFD", "Meeting on Friday\r\n");
  Caller(false);
  LocalCall();
  Choose("t");
  con.WaitFor("<PRESS ANY KEY TO CONTINUE>\r\n").Key('a');
  // No QFMESG.DAT is written above, so N takes the missing-file path, and that path waits for a
  // key as well.
  Choose("N");
  con.WaitFor("<PRESS ANY KEY TO CONTINUE>\r\n").Key('b');
  Choose("b");
  Choose("O");
  RunMenu();
  const std::string& t = con.Transcript();
  EXPECT_NE(t.find("t\r\n1. ZORG 9999\r\n<PRESS ANY KEY TO CONTINUE>\r\n"), std::string::npos);
  EXPECT_NE(t.find("N\r\nERROR: File QFMESG.DAT is non-existant.\r\n<PRESS ANY KEY TO CONTINUE>\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("b\r\nMeeting on Friday\r\n"), std::string::npos);
}

// Each key, typed in lower case, reaches its command.
TEST_F(UserMenuTest, LowerCaseKeysReachTheirCommands) {
  Caller(false);
  LocalCall();
  Choose("p");
  Choose("w");
  Choose("c");
  // An empty first line ends the comment. The replies to e and r back out in the same way, so each
  // command returns to the menu for the next key.
  con.WaitFor(":>").Enter();
  Choose("e");
  con.WaitFor("[Y/N]: ").Line("n");
  Choose("r");
  con.WaitFor("[#/N/F/R/Q]: ").Line("q");
  Choose("o");
  RunMenu();
  const std::string& t = con.Transcript();
  // Each text begins with the echoed key, which ties the output to the key that caused it and not
  // to some other command.
  for (const char* shown :
       {"p\r\nBeaming you aboard your ship, sir.\r\nTransporters are non-functional!\r\nWelcome back, sir.\r\n",
        "w\r\nVrex Wars is NOT available on this system\r\n", "c\r\nComment to SysOp:\r\n",
        "e\r\nDo you want to enter a message?[Y/N]: n\r\n", "r\r\nMessage range: 1 to 1\r\n",
        "o\r\n\r\nERROR: File GOODBYE.QFD is non-existant.\r\n"})
    EXPECT_NE(t.find(shown), std::string::npos) << shown;
}

TEST_F(UserMenuTest, LogOffShowsGoodbyeThanksAndDropsTheLine) {
  WriteFileBytes("GOODBYE.QFD", "Clear skies!\r\n");
  Caller(false);
  LocalCall();
  Choose("o");
  // Choose has only queued its reply, so the clock is read before any of the log-off happens.
  int64_t start = PcNowUs();
  RunMenu();
  EXPECT_NE(con.Transcript().find("o\r\n\r\nClear skies!\r\n\r\nThanks for calling, JOHN!\r\n\xfe User disconnected"),
            std::string::npos)
      << con.Transcript();
  // Microseconds: the log-off has to take at least one second.
  EXPECT_GE(PcNowUs() - start, 1'000'000);
  EXPECT_FALSE(LocalMode);
}

TEST_F(UserMenuTest, PageRingsFiveTimesTwoSecondsApart) {
  Caller(false);
  LocalCall();
  ChooseLast("!");
  int64_t start = PcNowUs();
  RunMenu();
  EXPECT_NE(con.Transcript().find("!\r\nPaging SysOp...\x07<!>\x07<!>\x07<!>\x07<!>\x07<!>\r\n"), std::string::npos);
  EXPECT_EQ(con.Bells(), 5);
  // Five rings of two seconds make 10,000,000 microseconds, so the wait also follows the last
  // ring; the four gaps between rings would come to only 8 seconds.
  EXPECT_GE(PcNowUs() - start, 10'000'000);
}

TEST_F(UserMenuTest, PlayerListShowsPhoneAndPasswordToASysOpOnly) {
  for (bool sysop : {true, false}) {
    Caller(sysop);
    LocalCall();
    HangUpFlag = false;
    con.ClearTranscript();
    ChooseLast("#");
    RunMenu();
    std::string expected = sysop ? "#\r\nSYSTEM OPERATOR:918-555-0100:STARGATE\r\nJOHN SMITH:214-555-0101:MOON\r\n"
                                   "ANN LEE:775-555-0102:ORBIT\r\n"
                                 : "#\r\nSYSTEM OPERATOR\r\nJOHN SMITH\r\nANN LEE\r\n";
    // Without its colour bytes the added text is just the top left corner of the next menu, so
    // nothing may come between the last player and that menu.
    EXPECT_NE(con.Transcript().find(expected + Plain(Bytes(R"(\x88\x8e\xd5)"))), std::string::npos)
        << con.Transcript();
  }
}

TEST_F(UserMenuTest, AbortKeyStopsThePlayerList) {
  Caller(true);
  RemoteCall();
  // Output now takes time on the line, which lets a typed key arrive while text is still being
  // sent.
  com.uart.SetPaced(true);
  // The blank arrives while the first line is on its way.
  caller.WaitFor("choice: ").Type("#\r ").WaitFor("choice: ").Line("O");
  UserMenu();
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  std::string sent = Received();
  size_t list = sent.find("#\n\r");
  ASSERT_NE(list, std::string::npos);
  // The 21 bytes are 3 for the echo and line end, 15 for the name, 2 for its line end and 1 for
  // the corner of the next menu. The line under way is finished and the next one never starts.
  EXPECT_EQ(sent.substr(list, 21), "#\n\rSYSTEM OPERATOR\n\r\xd5") << sent.substr(list, 80);
  EXPECT_EQ(sent.find("JOHN SMITH"), std::string::npos);
  // The abort must not outlive the list, or it would cut the output that follows.
  EXPECT_FALSE(OutputAbortFlag);
}

// A blank while the boxes go out leaves out the rest of every box; the notes
// and the prompt still come, and the next pass shows the whole menu.
TEST_F(UserMenuTest, AbortKeyLeavesOutTheRestOfTheBoxes) {
  SecondGameFlag = true;
  Caller(true);
  RemoteCall();
  com.uart.SetPaced(true);
  // The blank goes out during the first row of choices, x then asks for a second screen, and the
  // hang-up ends the menu.
  caller.WaitFor("Play Quasarfall").Type(" ").WaitFor("choice: ").Line("x").WaitFor("choice: ").HangUp();
  UserMenu();
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  std::string sent = Received();
  size_t firstPrompt = sent.find("Enter your choice: ");
  ASSERT_NE(firstPrompt, std::string::npos);
  // The first prompt divides the two passes: what comes before it was cut short by the blank, what
  // comes after it must be complete.
  std::string first = sent.substr(0, firstPrompt);
  // The bottom left corner is in the list too, so even the box being drawn when the blank came is
  // not closed.
  for (const char* left : {"List players", "Vrex Wars", "SysOp Menu", "\xd4"})
    EXPECT_EQ(first.find(left), std::string::npos) << left;
  EXPECT_NE(first.find("When SysOp lists players he will see phone numbers and passwords also\n\r"
                       "[*] - Denotes that option is not available yet.\n\r"),
            std::string::npos)
      << first;
  std::string second = sent.substr(firstPrompt);
  std::string screen = MenuScreen(true, true, "\n\r");
  // The expected screen is cut at the colour byte before the availability note, so this covers all
  // three boxes and the SysOp note, straight after the echoed x.
  EXPECT_NE(second.find("x\n\r" + Plain(screen.substr(0, screen.find("\x8c[*]")))), std::string::npos) << second;
}

// The carrier drops the moment a text has left, in the middle of a block of
// output, for a SysOp in colour: the board notices at the next character,
// and nothing may follow but one modem reset (the rest of a player's line,
// the next record's colour or the menu's note would each drop the line
// again).
struct MenuDropCase {
  const char* name;
  // Each pair is a text to wait for and the reply to it. PlayerList answers the prompt with # and
  // drops when SYSTEM has left; the last reply stays empty.
  std::vector<std::pair<std::string, std::string>> steps;  // the last drops the carrier
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const MenuDropCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings the test base class, so only the parameter interface is added to it.
class MenuDropTest : public UserMenuTest, public ::testing::WithParamInterface<MenuDropCase> {};

TEST_P(MenuDropTest, DropsTheLineOnce) {
  const MenuDropCase& c = GetParam();
  // Both cases need the flag: the SysOp note is sent only to a SysOp, and the player lines are
  // longer for one.
  Caller(true);
  RemoteCall();
  AnsiFlag = true;
  AnswerOnTheWire(c.steps);
  UserMenu();
  ExpectDroppedOnce();
}

INSTANTIATE_TEST_SUITE_P(InABlock, MenuDropTest,
                         ::testing::Values(MenuDropCase{"PlayerList", {{"choice: ", "#\r"}, {"SYSTEM", ""}}},
                                           MenuDropCase{"SysOpNote", {{"When SysOp", ""}}}),
                         [](const ::testing::TestParamInfo<MenuDropCase>& info) {
                           // The name becomes part of the test name, so it must be unique and made
                           // of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST_F(UserMenuTest, HangUpDuringTheMenuEndsIt) {
  Caller(false);
  RemoteCall();
  // This text is in the third row of choices, well before the prompt, so the menu has to notice
  // the loss while drawing and stop without asking.
  caller.WaitFor("Read messages").HangUp();
  UserMenu();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(Received().find("Enter your choice"), std::string::npos);
}

}  // namespace
