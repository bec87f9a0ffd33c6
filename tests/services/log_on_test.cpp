// The log-on and the registration of a new caller, on the SysOp's console
// (local log-on) and on the modem line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/globals.h"
#include "pc/machine.h"
#include "services/serve_caller.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

// Log-ons driven by a script. A test first queues pairs of prompt and reply, then lets ServeCaller
// handle the whole visit in one call; nothing queued after that call could still be read.
class LogOnTest : public CallerTest {
 protected:
  // ANSI and newspaper questions answered N.
  void AnswerOpening() { con.WaitFor("ANSI graphics?[Y/N]: ").Line("n").WaitFor("[Y/N]: ").Line("n"); }
  void EnterNames(const char* first, const char* last) {
    // Just the ends of the prompts are awaited, so the same steps serve whichever name the
    // confirmation shows.
    con.WaitFor("REAL FIRST name: ").Line(first).WaitFor("REAL LAST name : ").Line(last);
    con.WaitFor("[Y/N]: ").Line("y");
  }
  void LogOffAtMenu() { con.WaitFor("Enter your choice: ").Line("o"); }
  // Runs the visit that was queued on the console. It must end with the line given up and with no
  // step left over; a left-over step means that its prompt never came.
  void Serve() {
    ServeCaller();
    EXPECT_TRUE(HangUpFlag);
    EXPECT_TRUE(con.Done()) << "script stopped at " << con.Pending();
  }
  // The call-waiting loop's work between two calls.
  void NextLocalCall() {
    // The visit before left this flag set, and the next one must not start as a call already
    // ended. The transcript is emptied too, so later searches see the new call alone.
    HangUpFlag = false;
    LocalCall();
    con.ClearTranscript();
  }
};

// With voice validation on, a new caller is stored as not validated; with it off he is validated
// at once.
struct RegistrationCase {
  bool voiceValidation;
  bool validated;
  const char* validatedLine;
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << (c.voiceValidation ? "voice validation" : "no voice validation"); }

class RegistrationTest : public LogOnTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, NewCallerIsSavedAtRecordThreeAndLogsOnAgain) {
  const RegistrationCase& c = GetParam();
  // Must be set before the visit, since the registration takes the new caller's validated mark
  // from it.
  Config.VoiceValidation = c.voiceValidation;
  LocalCall();
  AnswerOpening();
  EnterNames("john", "smith");
  con.WaitFor("Password             : ").Line("moon");
  con.WaitFor("Phone                : ").Line("555-0199");
  // Too long on purpose: the city is cut to ten characters, "Springfiel", and the state below to
  // two, "IL".
  con.WaitFor("City                 : ").Line("Springfield Hts");
  con.WaitFor("State abbreviation   : ").Line("ILL");
  LogOffAtMenu();
  Serve();

  const std::string& t = con.Transcript();
  // Three dots belong to the text and one more comes for each user looked at. With one user on
  // file that makes four; the second call below passes two and shows five.
  EXPECT_NE(t.find("Searching....\r\nWelcome new user! Since you are new we will need to ask you a few "
                   "questions.\r\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("First name           : JOHN\r\nLast name            : SMITH\r\n"), std::string::npos);
  // The password is echoed as one asterisk for each character typed, never in clear.
  EXPECT_NE(t.find("Password             : ****\r\n"), std::string::npos);
  // The console shows no colour, so the expected line is stripped of its codes before the search.
  EXPECT_NE(t.find(Plain(Bytes(c.validatedLine)) + "\r\nSysOp                : False\r\n"), std::string::npos);
  EXPECT_NE(t.find("Your logon information has been saved. Welcome into the BBS!\r\n"
                   "ERROR: File BULLETIN.QFD is non-existant.\r\n"),
            std::string::npos);

  // Records count from 0, so a total of 4 puts the new caller in the last one, number 3. Stopping
  // here keeps the read below from going past the end.
  ASSERT_EQ(UserRecordCount(), 4);
  UserRecord u = ReadUser(3);
  EXPECT_EQ(u.FirstName, "JOHN");
  EXPECT_EQ(u.LastName, "SMITH");
  // Names and password are stored in capitals, while the city keeps the case in which it was
  // typed.
  EXPECT_EQ(u.Password, "MOON");
  EXPECT_EQ(u.Phone, "555-0199");
  EXPECT_EQ(u.City, "Springfiel");
  EXPECT_EQ(u.State, "IL");
  EXPECT_EQ(u.Validated, c.validated);
  EXPECT_EQ(u.SysOp, 0);
  // Compared byte for byte over the whole record, so that bytes behind the end of a short string
  // count too: the caller in memory must be exactly what was written.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&CurrentUser), sizeof u),
            std::string(reinterpret_cast<const char*>(&u), sizeof u));

  // The same caller again, password in another case: found, not registered.
  NextLocalCall();
  AnswerOpening();
  EnterNames("John", "Smith");
  con.WaitFor("Enter your password: ").Line("MoOn");
  LogOffAtMenu();
  Serve();
  EXPECT_NE(con.Transcript().find("Searching.....\r\nFound!\r\nEnter your password: ****\r\n"), std::string::npos)
      << con.Transcript();
  EXPECT_EQ(con.Transcript().find("Welcome new user!"), std::string::npos);
  EXPECT_EQ(UserRecordCount(), 4);
  // The city was not typed in this call, so it must have come from the stored record.
  EXPECT_EQ(CurrentUser.City, "Springfiel");
  EXPECT_FALSE(CurrentUser.SysOp);
}

INSTANTIATE_TEST_SUITE_P(VoiceValidation, RegistrationTest,
                         ::testing::Values(RegistrationCase{true, false, R"(\x8eValidated            : \x8dFalse)"},
                                           RegistrationCase{false, true, R"(\x8eValidated            : \x8dTrue)"}));

TEST_F(LogOnTest, SecondNewCallerGoesToRecordFive) {
  // This user takes record 3. The next new caller goes to record 5 and not 4, which is why the
  // total below is 6.
  AddUser(MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false));
  LocalCall();
  AnswerOpening();
  EnterNames("ann", "lee");
  // All four questions are answered with Enter alone: empty particulars are accepted and stored as
  // empty strings.
  for (const char* prompt : {"Password             : ", "Phone                : ", "City                 : ",
                             "State abbreviation   : "})
    con.WaitFor(prompt).Enter();
  LogOffAtMenu();
  Serve();
  EXPECT_NE(con.Transcript().find("Searching.....\r\n"), std::string::npos);
  ASSERT_EQ(UserRecordCount(), 6);
  UserRecord u = ReadUser(5);
  EXPECT_EQ(u.FirstName, "ANN");
  EXPECT_EQ(u.LastName, "LEE");
  EXPECT_EQ(u.Password, "");
  EXPECT_EQ(u.City, "");
  // Adding the second caller must leave the first one where he was.
  EXPECT_EQ(ReadUser(3).FirstName, "JOHN");
}

TEST_F(LogOnTest, ThreeWrongPasswordsDropTheLine) {
  AddUser(MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false));
  std::string before = ReadFileBytes("USERS.QFD");
  LocalCall();
  AnswerOpening();
  EnterNames("JOHN", "SMITH");
  // The empty line counts as a wrong try like the other two. No menu step is queued, because the
  // board drops the line before the menu.
  for (const char* wrong : {"sun", "", "mars"}) con.WaitFor("Enter your password: ").Line(wrong);
  Serve();
  const std::string& t = con.Transcript();
  EXPECT_EQ(Count(t, "Enter your password: "), 3u);
  EXPECT_NE(t.find("\xfe User disconnected"), std::string::npos);
  // The bulletin is the first thing after a good log-on, so its absence shows that the caller
  // never got in.
  EXPECT_EQ(t.find("BULLETIN.QFD"), std::string::npos);
  EXPECT_EQ(t.find("Enter your choice"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), before);
}

TEST_F(LogOnTest, RightPasswordAfterTwoWrongOnes) {
  // The stored password is empty, so a bare Enter is the right answer here, though it is a wrong
  // one in the test above.
  AddUser(MakeUser("JOHN", "SMITH", "", "DALLAS", "TX", "1", true, false));
  LocalCall();
  AnswerOpening();
  EnterNames("JOHN", "SMITH");
  con.WaitFor("Enter your password: ").Line("x");
  con.WaitFor("Enter your password: ").Line("y");
  con.WaitFor("Enter your password: ").Enter();  // the stored password is empty
  LogOffAtMenu();
  Serve();
  EXPECT_NE(con.Transcript().find("Thanks for calling, JOHN!"), std::string::npos);
}

TEST_F(LogOnTest, NamesAreAskedAgainUntilValidAndConfirmed) {
  AddUser(MakeUser("ANN", "SMITH", "PW", "", "", "", true, false));
  LocalCall();
  AnswerOpening();
  // "AL" and "MARY ANN" are refused and asked again on the spot, before the last name comes up;
  // "ANN" passes.
  con.WaitFor("REAL FIRST name: ").Line("AL");
  con.WaitFor("REAL FIRST name: ").Line("MARY ANN");
  con.WaitFor("REAL FIRST name: ").Line("ANN");
  con.WaitFor("REAL LAST name : ").Line("SMITH");
  con.WaitFor("ANN SMITH[Y/N]: ").Enter();  // not confirmed: both names again
  con.WaitFor("REAL FIRST name: ").Line("ann");
  con.WaitFor("REAL LAST name : ").Line("x");
  // A refused last name repeats its own question alone; the first name already given is kept.
  con.WaitFor("REAL LAST name : ").Line("smith");
  con.WaitFor("ANN SMITH[Y/N]: ").Line("n");
  EnterNames("Ann", "Smith");
  con.WaitFor("Enter your password: ").Line("pw");
  LogOffAtMenu();
  Serve();
  const std::string& t = con.Transcript();
  // Five first names were typed: AL, MARY ANN, ANN, ann and Ann. The last names were SMITH, x,
  // smith and Smith, which makes four.
  EXPECT_EQ(Count(t, "Please enter your REAL FIRST name: "), 5u);
  EXPECT_EQ(Count(t, "Please enter your REAL LAST name : "), 4u);
  // The users file is searched after the confirmation, so the two rejected pairs of names start no
  // search.
  EXPECT_EQ(Count(t, "Searching"), 1u);
  EXPECT_NE(t.find("Found!"), std::string::npos);
}

TEST_F(LogOnTest, AnsiQuestionShowsThePreLogOnFileEachTime) {
  WriteFileBytes("PREFILE.QFD", "Welcome, traveller.\r\n");
  LocalCall();
  con.WaitFor("ANSI graphics?[Y/N]: ").Line("x");
  // An empty answer is not taken as a no here, unlike at the confirmation of the names: the
  // question comes again.
  con.WaitFor("ANSI graphics?[Y/N]: ").Enter();
  con.WaitFor("ANSI graphics?[Y/N]: ").Line("y");
  con.WaitFor("[Y/N]: ").Line("Y");  // the newspaper, missing
  // A single key without Enter must be enough to go on.
  con.WaitFor("PRESS ANY KEY TO CONTINUE>").Key('k');
  EnterNames("SYSTEM", "OPERATOR");
  con.WaitFor("Enter your password: ").Line("stargate");
  LogOffAtMenu();
  Serve();
  const std::string& t = con.Transcript();
  // File and question are searched as one text, which must appear once for each of the answers
  // "x", Enter and "y".
  EXPECT_EQ(Count(t, "Welcome, traveller.\r\nDo you want ANSI graphics?[Y/N]: "), 3u);
  EXPECT_NE(t.find("ERROR: File QFMESG.DAT is non-existant.\r\n<PRESS ANY KEY TO CONTINUE>\r\n"), std::string::npos);
  // The right comes from the stored record of this user; nothing in the test sets it.
  EXPECT_TRUE(CurrentUser.SysOp);
  EXPECT_TRUE(AnsiFlag);
}

// A hang-up at any prompt ends the visit at once and leaves USERS.QFD as it
// was; nothing more is sent to the line but the modem's reset.
struct HangUpCase {
  const char* name;
  bool known;         // JOHN SMITH is on file
  // Must be spelled exactly like one of the prompts in the script table below, since it is found
  // there by comparison.
  const char* lastPrompt;
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class LogOnHangUpTest : public LogOnTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(LogOnHangUpTest, EndsTheCallAndLeavesTheUsersFile) {
  const HangUpCase& c = GetParam();
  if (c.known) AddUser(MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false));
  std::string before = ReadFileBytes("USERS.QFD");
  RemoteCall();
  // The prompts of a log-on in their order, with the reply to each; a null reply means wait and
  // type nothing. The newspaper question is split in two so that its "[Y/N]: " is a row of its own
  // at which a case can hang up.
  const char* script[][2] = {
      {"ANSI graphics?[Y/N]: ", "n"},
      {"Newspaper?", nullptr},
      {"[Y/N]: ", "n"},
      {"REAL FIRST name: ", "john"},
      {"REAL LAST name : ", "smith"},
      {"SMITH[Y/N]: ", "y"},
      {"Enter your password: ", "moon"},
      {"Password             : ", "moon"},
      {"Phone                : ", "555"},
      {"City                 : ", "DALLAS"},
      {"State abbreviation   : ", "TX"},
  };
  bool hungUp = false;
  for (auto& step : script) {
    // A caller on file meets this prompt; a new one goes to the registration instead, so the row
    // is passed over for him.
    bool passwordPrompt = std::string(step[0]) == "Enter your password: ";
    bool registrationPrompt = std::string(step[0]).find("    : ") != std::string::npos;
    if ((passwordPrompt && !c.known) || (registrationPrompt && c.known)) continue;
    caller.WaitFor(step[0]);
    if (std::string(step[0]) == c.lastPrompt) {
      caller.HangUp();
      hungUp = true;
      // Steps queued behind the hang-up would never be used, and the check that the script is done
      // would fail.
      break;
    }
    if (step[1]) caller.Line(step[1]);
  }
  // Catches a case whose prompt matches no row; without a hang-up the visit would prove nothing.
  ASSERT_TRUE(hungUp);
  ServeCaller();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  // This holds even at the last registration question: no record is written until the answers are
  // complete.
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), before);
  std::string sent = Received();
  // The last appearance is wanted: the newspaper's "[Y/N]: " also ends the ANSI question sent
  // before it.
  size_t prompt = sent.rfind(c.lastPrompt);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(sent.substr(prompt + std::string(c.lastPrompt).size()), "ATM1H0S0=0E0\r");
}

// Password is the one case with JOHN SMITH on file; the others follow the path of a new caller.
INSTANTIATE_TEST_SUITE_P(
    EachPrompt, LogOnHangUpTest,
    ::testing::Values(HangUpCase{"Ansi", false, "ANSI graphics?[Y/N]: "},
                      HangUpCase{"Newspaper", false, "[Y/N]: "},
                      HangUpCase{"FirstName", false, "REAL FIRST name: "},
                      HangUpCase{"LastName", false, "REAL LAST name : "},
                      HangUpCase{"Confirm", false, "SMITH[Y/N]: "},
                      HangUpCase{"Password", true, "Enter your password: "},
                      HangUpCase{"NewPassword", false, "Password             : "},
                      HangUpCase{"Phone", false, "Phone                : "},
                      HangUpCase{"City", false, "City                 : "},
                      HangUpCase{"State", false, "State abbreviation   : "}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

// The carrier drops the moment a text has left, in the middle of a block
// of output: the board notices at the next character, and nothing may
// follow but one modem reset (every further text would drop the line
// again), and USERS.QFD stays as it was.
struct DropCase {
  const char* name;
  const char* first;  // SYSTEM OPERATOR is on file, ANN LEE is new
  const char* last;
  std::vector<std::pair<std::string, std::string>> after;  // the steps after the names
  // The text after which the carrier drops. It may end within a line, so that the board still has
  // characters to send.
  const char* dropAt;
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class LogOnDropTest : public LogOnTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(LogOnDropTest, DropsTheLineOnce) {
  const DropCase& c = GetParam();
  std::string before = ReadFileBytes("USERS.QFD");
  // Replies on the wire carry their own CR, unlike the Line steps of the console script.
  std::vector<std::pair<std::string, std::string>> steps = {{"ANSI graphics?[Y/N]: ", "n\r"}};
  if (*c.first)  // no names: the drop comes before they are asked
    steps.insert(steps.end(), {{"Newspaper?[Y/N]: ", "n\r"},
                               {"REAL FIRST name: ", std::string(c.first) + "\r"},
                               {"REAL LAST name : ", std::string(c.last) + "\r"},
                               {"[Y/N]: ", "y\r"}});
  steps.insert(steps.end(), c.after.begin(), c.after.end());
  // The empty reply marks the drop, so this step has to come last.
  steps.push_back({c.dropAt, ""});
  RemoteCall();
  AnswerOnTheWire(steps);
  ServeCaller();
  ExpectDroppedOnce();
  // In the Validated case all four answers were given, yet the drop falls in the summary shown
  // before the record is saved, so the file must not grow.
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), before);
}

INSTANTIATE_TEST_SUITE_P(
    InABlock, LogOnDropTest,
    ::testing::Values(
        DropCase{"Banner", "", "", {}, "System "},
        // Found at the dot of the first record, the one that met the drop.
        DropCase{"SearchMatch", "system", "operator", {}, "Searching..."},
        DropCase{"Welcome", "ann", "lee", {}, "Welcome new"},
        DropCase{"Validated",
                 "ann",
                 "lee",
                 {{"Password             : ", "pw\r"},
                  {"Phone                : ", "1\r"},
                  {"City                 : ", "RENO\r"},
                  {"State abbreviation   : ", "NV\r"}},
                 "Validated"}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// What a caller with ANSI colour receives, byte for byte.
TEST_F(LogOnTest, BannerAndPromptsReachAnAnsiCallerExactly) {
  // Brings the Vrex Wars line into the banner; NoVrexLineWithoutTheSwitch checks the banner
  // without it.
  SecondGameFlag = true;
  RemoteCall();
  caller.WaitFor("ANSI graphics?[Y/N]: ").Line("y");
  // From here on colour is on, and a colour sequence stands between "[Y/N]" and the colon, so one
  // search for both would never match.
  caller.WaitFor("[Y/N]").WaitFor(": ").Line("n");
  caller.WaitFor("name: ").Line("SYSTEM").WaitFor("name : ").Line("OPERATOR").WaitFor("[Y/N]").WaitFor(": ");
  caller.Line("y").WaitFor("password: ").Line("STARGATE").WaitFor("choice: ").Line("O");
  ServeCaller();
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  std::string sent = Received();
  // Built as one block, so the search also shows that nothing stands between the lines and that
  // one empty line follows the second.
  std::string expected =
      Ansi(Bytes(R"(\x89Quasarfall BBS System \x8cv.1.00C Beta\x89.)")) + "\n\r" +
      Ansi(Bytes(R"(\x8aA door-game board for the far reaches of the galaxy)")) + "\n\r" + "\n\r" +
      Ansi(Bytes(R"(\x8bDesigned for Quasarfall: \x8cRelease ][ version 6.31)")) + "\n\r" +
      Ansi(Bytes(R"(\x8bDesigned for Vrex Wars : \x8c3.50)")) + "\n\r" +
      Ansi(Bytes(R"(\x8eWould you like to review the Galactic Newspaper?\x8c[Y/N]\x8e: )"));
  EXPECT_NE(sent.find(expected), std::string::npos) << sent;
  // Each text is looked for from the start of the output, so its presence is checked here but not
  // its order.
  for (const char* quoted : {R"(\x89Please enter your \x8cREAL FIRST\x89 name: )",
                             R"(\x89Please enter your\x8c REAL LAST\x89 name : )",
                             R"(\x8bSYSTEM OPERATOR\x8c[Y/N]\x8e: )", R"(\x8eSearching...)",
                             R"(\x8cFound!)", R"(\x8bEnter your password: )",
                             R"(\x8aThanks for calling,\x89 SYSTEM!)"})
    EXPECT_NE(sent.find(Ansi(Bytes(quoted))), std::string::npos) << quoted;
  // Nothing coloured before the caller chose ANSI.
  EXPECT_EQ(sent.substr(0, sent.find("Do you want ANSI")).find('\x1b'), std::string::npos);
}

TEST_F(LogOnTest, NoVrexLineWithoutTheSwitch) {
  LocalCall();
  AnswerOpening();
  // The banner has gone by when the first name is asked, so the visit can end here without a
  // log-on.
  con.WaitFor("REAL FIRST name: ").FunctionKey(5);  // emergency log-off
  Serve();
  EXPECT_NE(con.Transcript().find("Designed for Quasarfall: Release ][ version 6.31\r\n"), std::string::npos);
  EXPECT_EQ(con.Transcript().find("Vrex"), std::string::npos);
}

TEST_F(LogOnTest, AnsiFlagOfThePreviousCallIsCleared) {
  // The flag is left over from an earlier call, and the caller hangs up before answering the ANSI
  // question. It must therefore be cleared at the start of the visit and not by his answer.
  AnsiFlag = true;
  RemoteCall();
  caller.WaitFor("ANSI graphics?[Y/N]: ").HangUp();
  ServeCaller();
  EXPECT_FALSE(AnsiFlag);
  EXPECT_EQ(Received().find('\x1b'), std::string::npos);
}

}  // namespace
