/*
 * Runs InitSystem, the board's start, against a console that plays the SysOp, and compares the
 * screen text and the bytes of the files it leaves. A test first puts files in the current
 * directory or none, then queues prompts and answers, and calls InitSystem last, because the
 * questions are asked and answered inside that one call. The fixture's RunInitSystem also fails a
 * test whose script was not played to its end. Settings land both in files and in program-wide
 * variables such as Config and SecondGameFlag, so a value from one start can still be there at the
 * next.
 */
#include "control/init_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "control/globals.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "support/board_dir.h"
#include "support/record_bytes.h"
#include "support/ready_board.h"
#include "support/temp_dir.h"

namespace {

const char* const kDataFiles[] = {"USERS.QFD",   "CONFIG.QFD",  "MAINT.QFD",
                                  "MESSAGE.QFD", "MSGTEXT.QFD", "COMMENTS.QFD"};
// The start reports these when missing and does not create them. EMERGNCY.QFD is looked for after
// COMMENTS.QFD has been made, the other four before it, which is why the expected reports are two
// separate strings.
const char* const kDisplayFiles[] = {"PREFILE.QFD", "WELCOME.QFD", "BULLETIN.QFD", "GOODBYE.QFD",
                                     "EMERGNCY.QFD"};

std::string S(const char* text) { return text; }

// What a first start asks and how the SysOp answers, wrong answers first.
void ScriptUsersQuestions(ScriptConsole& con) {
  // Typed in lower case, the password is shown as six asterisks and stored as SECRET.
  con.WaitFor("Enter the SysOp's password: ").Line("secret");
  con.WaitFor("Enter the SysOp's city: ").Line("Tulsa");
  con.WaitFor("Enter the SysOp's state abbreviation: ").Line("OK");
  con.WaitFor("Enter the SysOp's phone number: ").Line("555-1234");
}

void ScriptConfigQuestions(ScriptConsole& con) {
  con.WaitFor("Enter the name of this BBS: ").Line("Star Base");
  con.WaitFor("Enter SysOp's first name: ").Line("Ann");
  con.WaitFor("Enter SysOp's last name: ").Line("Lee");
  const char* port = "Enter you modems com-port[1-2]: ";
  // A refused answer brings the same prompt again, so the script waits for it once per try: 7 is
  // outside 1-2, abc is no number, 1 is taken.
  con.WaitFor(port).Line("7").WaitFor(port).Line("abc").WaitFor(port).Line("1");
  const char* speed = "Enter default baud rate[1-300,2-1200,3-2400]: ";
  // The answer is the number of a choice, not the rate: 2400 is refused, and 3 ends up in
  // CONFIG.QFD as 2400.
  con.WaitFor(speed).Line("2400").WaitFor(speed).Line("3");
  // The leading number counts: this is stored as 30.
  con.WaitFor("Enter time allowed for each game: ").Line("30 minutes");
  const char* voice = "Do you require voice validation?[Y/N]: ";
  con.WaitFor(voice).Line("").WaitFor(voice).Line("y");
  con.WaitFor("Do you want the speaker to the modem on?[Y/N]: ").Line("Yes");
}

void ScriptFirstStart(ScriptConsole& con) {
  ScriptUsersQuestions(con);
  ScriptConfigQuestions(con);
}

// Compared letter for letter with the screen, "ceate" included. The blank after each \xfe also
// ends the hex escape, which would otherwise swallow a following letter from A to F.
const std::string kDisplayReports =
    S("\xfe PREFILE.QFD file not found. SysOp needs to create it.\r\n") +
    "\xfe WELCOME.QFD file not found. SysOp needs to create it.\r\n" +
    "\xfe BULLETIN.QFD file not found. SysOp needs to ceate it.\r\n" +
    "\xfe GOODBYE.QFD file not found. SysOp needs to create it.\r\n";
const std::string kEmergencyReport =
    "\xfe EMERGNCY.QFD file not found. SysOp needs to create it.\r\n";
const std::string kInitialized = "\xfe System initialized. All record files existant.\r\n";

class InitSystemTest : public BoardDirTest {
 protected:
  void RunInitSystem() {
    InitSystem();
    // Catches a start that asks too little: a prompt that never came stays pending and is named
    // here.
    EXPECT_TRUE(con.Done()) << "still waiting for " << con.Pending();
  }
  // Data files that are there already, whole and sound: the start's check
  // of the record files finds nothing to report.
  void MakeDataFiles() { WriteReadyBoard(".", ReadyBoard{}); }
  void SetArgs(std::vector<const char*> args) {
    // As in argv, place 0 holds the program's name; without it the first real argument would be
    // taken for the name.
    args.insert(args.begin(), "qfbbs");
    SetParams(int(args.size()), args.data());
  }
};

TEST_F(InitSystemTest, FirstStartInAnEmptyDirectory) {
  ScriptFirstStart(con);
  RunInitSystem();

  EXPECT_EQ(con.Transcript(),
            S("\xfe Initializing system.\r\n") +
                "\xfe USERS.QFD file not found. Creating a new one.\r\n"
                "Enter the SysOp's password: ******\r\n"
                "Enter the SysOp's city: Tulsa\r\n"
                "Enter the SysOp's state abbreviation: OK\r\n"
                "Enter the SysOp's phone number: 555-1234\r\n"
                "\xfe USERS.QFD created.\r\n"
                "\xfe CONFIG.QFD file not found. Creating a new one.\r\n"
                "Enter the name of this BBS: Star Base\r\n"
                "Enter SysOp's first name: Ann\r\n"
                "Enter SysOp's last name: Lee\r\n"
                "Enter you modems com-port[1-2]: 7\r\n"
                "Enter you modems com-port[1-2]: abc\r\n"
                "Enter you modems com-port[1-2]: 1\r\n"
                "Enter default baud rate[1-300,2-1200,3-2400]: 2400\r\n"
                "Enter default baud rate[1-300,2-1200,3-2400]: 3\r\n"
                "Enter time allowed for each game: 30 minutes\r\n"
                "Do you require voice validation?[Y/N]: \r\n"
                "Do you require voice validation?[Y/N]: y\r\n"
                "Do you want the speaker to the modem on?[Y/N]: Yes\r\n"
                "\xfe CONFIG.QFD created.\r\n"
                "\xfe MAINT.QFD file not found. Creating a new one.\r\n"
                "\xfe MAINT.QFD created. Maintenance program will run when system cycles\r\n"
                "\xfe MESSAGE.QFD or MSGTEXT.QFD file not found.\r\n"
                "\xfe Initializing message files\r\n"
                "\xfe Creating MESSAGE.QFD\r\n"
                "\xfe MESSAGE.QFD created.\r\n"
                "\xfe Creating MSGTEXT.QFD\r\n"
                "\xfe MSGTEXT.QFD created.\r\n" +
                kDisplayReports +
                "\xfe COMMENTS.QFD file not found. Creating a new one.\r\n"
                "\xfe COMMENTS.QFD created.\r\n" +
                kEmergencyReport + kInitialized);

  // One user record: six strings that take 256 bytes each, then two one-byte flags, 6 * 256 + 2 =
  // 1538.
  const std::string sysop = FieldBytes("SYSTEM", 255) + FieldBytes("OPERATOR", 255) +
                            FieldBytes("SECRET", 255) + FieldBytes("Tulsa", 255) +
                            FieldBytes("OK", 255) + FieldBytes("555-1234", 255) + "\x01\x01";
  // The SysOp is the second record: a blank one of 1538 zero bytes comes first, so the file holds
  // 3076 bytes.
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), std::string(1538, '\0') + sysop);
  // 776 bytes: three strings of 256, three 16-bit numbers and two flags. The speed is stored as
  // the rate 2400, and y and Yes both become 1.
  EXPECT_EQ(ReadFileBytes("CONFIG.QFD"),
            FieldBytes("Star Base", 255) + FieldBytes("Ann", 255) + FieldBytes("Lee", 255) +
                Int16Bytes(1) + Int16Bytes(2400) + Int16Bytes(30) + "\x01\x01");
  // The first of the two strings is Maint.LastRunDate: a fresh board holds a text there instead of
  // a date.
  EXPECT_EQ(ReadFileBytes("MAINT.QFD"),
            FieldBytes("<GAME INITIALIZED>", 255) + FieldBytes("<GAME INTIIALIZED>", 255));
  // 69 bytes: three strings of 21, then six more. The second string fills its 20 characters
  // exactly, so a longer version text would not fit.
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"),
            FieldBytes("All", 20) + FieldBytes("Quasarfall BBS v.1.0", 20) +
                FieldBytes("SUCCESS!", 20) + std::string(2, '\0') + Int16Bytes(1) +
                Int16Bytes(1));
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"),
            "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\n");
  EXPECT_EQ(ReadFileBytes("COMMENTS.QFD"),
            "Quasarfall BBS System v.1.00C Beta - Ths, 3 Mch 94! - 09:05\r\n"
            "Congratulations SysOp! You now have a Quasarfall game going!\r\n");
  for (const char* name : kDisplayFiles) EXPECT_FALSE(PathExists(name)) << name;

  // The program-wide copies keep what was written.
  EXPECT_EQ(CurrentUser.Password, "SECRET");
  EXPECT_EQ(CurrentUser.SysOp, 1);
  EXPECT_EQ(Config.DefaultSpeed.Get(), 2400);
  EXPECT_EQ(Maint.LastRunDate, "<GAME INITIALIZED>");
  EXPECT_FALSE(SecondGameFlag);
}

TEST_F(InitSystemTest, OtherAnswersGiveOtherSettings) {
  con.WaitFor("password: ").Line("pw").WaitFor("city: ").Line("").WaitFor("abbreviation: ");
  con.Line("").WaitFor("number: ").Line("").WaitFor("BBS: ").Line("").WaitFor("first name: ");
  con.Line("").WaitFor("last name: ").Line("").WaitFor("[1-2]: ").Line(" 2 ");
  const char* speed = "3-2400]: ";
  // For the speed a blank after the digit is refused, though the port question above took 2 with
  // blanks around it; 0 is outside 1-3; the third try, 1, is stored as 300.
  con.WaitFor(speed).Line("1 ").WaitFor(speed).Line("0").WaitFor(speed).Line("1");
  // A negative number of minutes is accepted and stored as -5. Nope counts as no, while maybe on
  // the next line is neither yes nor no and is asked again.
  con.WaitFor("game: ").Line("-5").WaitFor("validation?[Y/N]: ").Line("Nope");
  con.WaitFor("on?[Y/N]: ").Line("maybe").WaitFor("on?[Y/N]: ").Line("n");
  RunInitSystem();
  // Three empty strings leave 3 * 256 zero bytes; the last two zeros are the two answers of no.
  EXPECT_EQ(ReadFileBytes("CONFIG.QFD"), std::string(3 * 256, '\0') + Int16Bytes(2) +
                                             Int16Bytes(300) + Int16Bytes(-5) + std::string(2, '\0'));
}

TEST_F(InitSystemTest, GameMinutesBeyondTheFieldAreAskedAgain) {
  MakeDataFiles();
  ASSERT_EQ(::remove("CONFIG.QFD"), 0);
  con.WaitFor("BBS: ").Line("B").WaitFor("first name: ").Line("F").WaitFor("last name: ");
  con.Line("L").WaitFor("[1-2]: ").Line("2").WaitFor("3-2400]: ").Line("2");
  const char* minutes = "Enter time allowed for each game: ";
  // The field is a signed 16-bit number: 70000 would not fit and is asked again, 32767 is the
  // largest that does.
  con.WaitFor(minutes).Line("70000").WaitFor(minutes).Line("32767");
  con.WaitFor("[Y/N]: ").Line("N").WaitFor("[Y/N]: ").Line("N");
  RunInitSystem();
  EXPECT_EQ(Config.GameMinutes.Get(), 32767);
  EXPECT_EQ(Config.DefaultSpeed.Get(), 1200);
}

TEST_F(InitSystemTest, SecondStartAsksNothingAndChangesNothing) {
  ScriptFirstStart(con);
  RunInitSystem();
  std::vector<std::string> before;
  for (const char* name : kDataFiles) before.push_back(ReadFileBytes(name));
  con.ClearTranscript();
  // The clock is moved on, so a file rewritten with the current date or time would show a
  // difference.
  PcSetWallClock(UtcUs(1994, 3, 4, 10, 0));
  RunInitSystem();
  EXPECT_EQ(con.Transcript(),
            "\xfe Initializing system.\r\n" + kDisplayReports + kEmergencyReport + kInitialized);
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(ReadFileBytes(kDataFiles[i]), before[i]) << kDataFiles[i];
}

TEST_F(InitSystemTest, DisplayFilesPresentAreNotReported) {
  MakeDataFiles();
  // An empty display file counts as present; unlike an empty USERS.QFD, it is not reported.
  for (const char* name : kDisplayFiles) WriteFileBytes(name, "");
  const std::string users = ReadFileBytes("USERS.QFD");
  RunInitSystem();
  EXPECT_EQ(con.Transcript(), "\xfe Initializing system.\r\n" + kInitialized);
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), users);
  // The frame is up: the status line on row 1, the messages in the window below.
  EXPECT_NE(con.RowText(1).find("Quasarfall Bulletin Board System"), std::string::npos);
  EXPECT_EQ(con.RowText(2), "\xfe Initializing system.");
  EXPECT_EQ(con.RowText(3), "\xfe System initialized. All record files existant.");
}

// /C is matched whole and with its case, at whatever place it stands among the arguments.
TEST_F(InitSystemTest, OnlyAnExactSlashCAllowsTheSecondGame) {
  struct {
    std::vector<const char*> args;
    bool allowed;
  } cases[] = {
      {{}, false},
      {{"/C"}, true},
      {{"/c"}, false},
      {{"x/C"}, false},
      {{"/C "}, false},
      {{"/CC"}, false},
      {{"C"}, false},
      {{"/C", "other"}, true},
      {{"one", "/C", "two"}, true},
      {{"one", "two", "/C"}, true},
  };
  const std::string allowing = "\xfe Allowing Vrex Wars in system.\r\n";
  MakeDataFiles();
  for (const char* name : kDisplayFiles) WriteFileBytes(name, "");
  for (const auto& c : cases) {
    // The flag is program-wide: without the reset, an allowed case could leave it set for the next
    // one.
    SecondGameFlag = false;
    SetArgs(c.args);
    con.ClearTranscript();
    RunInitSystem();
    std::string label = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(SecondGameFlag, c.allowed) << label;
    EXPECT_EQ(con.Transcript(),
              "\xfe Initializing system.\r\n" + kInitialized + (c.allowed ? allowing : ""))
        << label;
  }
}

TEST_F(InitSystemTest, MissingFilesAloneAreMadeAgain) {
  MakeDataFiles();
  for (const char* name : kDisplayFiles) WriteFileBytes(name, "");
  const std::string users = ReadFileBytes("USERS.QFD"), config = ReadFileBytes("CONFIG.QFD");
  ASSERT_EQ(::remove("MAINT.QFD"), 0);
  ASSERT_EQ(::remove("COMMENTS.QFD"), 0);
  // MESSAGE.QFD stays on disk here, yet the two message files are made as a pair, so losing one
  // replaces both.
  ASSERT_EQ(::remove("MSGTEXT.QFD"), 0);
  RunInitSystem();
  EXPECT_EQ(ReadFileBytes("MAINT.QFD").size(), 512u);
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD").size(), 69u);  // replaced with its partner
  EXPECT_NE(ReadFileBytes("MSGTEXT.QFD"), "existing");
  EXPECT_NE(ReadFileBytes("COMMENTS.QFD"), "existing");
  EXPECT_EQ(ReadFileBytes("USERS.QFD"), users);
  EXPECT_EQ(ReadFileBytes("CONFIG.QFD"), config);
  EXPECT_EQ(con.Transcript().find("Enter"), std::string::npos);
}

TEST_F(InitSystemTest, AFailedCreateStopsNamingTheErrorNumber) {
  // A directory is not a file: the test says missing, the create fails.
  ASSERT_EQ(::mkdir("USERS.QFD", 0755), 0);
  // A stop of the program arrives as the exception PcHalted carrying the exit code; returning from
  // InitSystem is the failure.
  try {
    InitSystem();
    ADD_FAILURE() << "InitSystem went on after a failed create";
  } catch (const PcHalted& h) {
    EXPECT_EQ(h.code, 21);  // EISDIR
  }
  EXPECT_NE(con.Transcript().find("\xfe File error 21"), std::string::npos) << con.Transcript();
  // The file is created before its questions are asked, so the error comes ahead of the first
  // prompt.
  EXPECT_EQ(con.Transcript().find("Enter"), std::string::npos);
}

// A first start broken off during its questions: input at its end stops the
// board with a message, whichever question it was, and leaves the file(s)
// created so far empty; the next start takes empty files as missing ones.
TEST_F(InitSystemTest, InputEndingDuringTheQuestionsStopsAndTheNextStartAsksAgain) {
  struct Case {
    const char* label;
    int answers;  // questions answered before the input ends
    // True once the four answers for USERS.QFD are in: that file is then complete and CONFIG.QFD
    // is the empty one.
    bool configLeft;
  };
  const Case cases[] = {
      {"at the password", 0, false},
      {"at the phone number", 3, false},
      {"at the com port", 6, true},
      {"at the voice validation", 10, true},
  };
  // In the order the questions come, one valid answer each. With 10 answered the input ends at the
  // eleventh, voice validation; with 3, at the fourth, the phone number.
  const char* const answers[] = {"pw", "Tulsa", "OK", "555", "Base", "Ann", "Lee", "1", "3", "30", "N"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);

    TempDir fresh;
    ScriptConsole script;
    for (int i = 0; i < c.answers; ++i) script.Line(answers[i]);
    script.Type("partial").EndInput();  // a last line without its Enter is no answer
    try {
      InitSystem();
      ADD_FAILURE() << c.label << ": InitSystem went on with no input";
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, 1) << c.label;
    }
    EXPECT_NE(script.Transcript().find("\xfe The first start needs the SysOp's answers: at a terminal, or one per "
                                       "line on standard input.\r\n"),
              std::string::npos)
        << c.label << ": " << script.Transcript();
    EXPECT_EQ(ReadFileBytes(c.configLeft ? "CONFIG.QFD" : "USERS.QFD"), "") << c.label;

    // Started again with answers: both files are made as on a first start.
    ScriptConsole again;
    // A finished USERS.QFD is kept, so its questions are not asked twice.
    if (!c.configLeft) ScriptUsersQuestions(again);
    ScriptConfigQuestions(again);
    InitSystem();
    EXPECT_TRUE(again.Done()) << c.label << ": still waiting for " << again.Pending();
    EXPECT_EQ(ReadFileBytes("USERS.QFD").size(), 2u * 1538) << c.label;
    EXPECT_EQ(ReadFileBytes("CONFIG.QFD").size(), 776u) << c.label;
    const char* said = c.configLeft ? "\xfe CONFIG.QFD is empty: a first start was broken off. Creating a new one.\r\n"
                                    : "\xfe USERS.QFD is empty: a first start was broken off. Creating a new one.\r\n";
    EXPECT_NE(again.Transcript().find(said), std::string::npos) << c.label << ": " << again.Transcript();
  }
}

TEST_F(InitSystemTest, TwoEmptyFilesAreAFirstStartAgainOneInARunningBoardIsNot) {
  MakeDataFiles();
  // Both files empty mean a first start that never got through, even with the other data files
  // present.
  WriteFileBytes("USERS.QFD", "");
  WriteFileBytes("CONFIG.QFD", "");
  ScriptFirstStart(con);
  RunInitSystem();
  EXPECT_EQ(ReadFileBytes("USERS.QFD").size(), 2u * 1538);
  EXPECT_EQ(ReadFileBytes("CONFIG.QFD").size(), 776u);

  // With MAINT.QFD there the first start was over: one empty file, or a byte
  // of content, is the board's data, left for the checks that read it.
  struct Case {
    const char* users;
    const char* config;
  };
  // These pairs and the one above cover empty and non-empty for both files: just the pair with
  // both empty brings the questions back.
  for (const Case& c : {Case{"", "y"}, Case{"x", ""}, Case{"x", "y"}}) {
    TempDir other;
    ScriptConsole quiet;
    MakeDataFiles();
    WriteFileBytes("USERS.QFD", c.users);
    WriteFileBytes("CONFIG.QFD", c.config);
    InitSystem();
    EXPECT_EQ(quiet.Transcript().find("Enter"), std::string::npos) << quiet.Transcript();
    EXPECT_EQ(ReadFileBytes("USERS.QFD"), c.users);
    EXPECT_EQ(ReadFileBytes("CONFIG.QFD"), c.config);
  }
}

}  // namespace
