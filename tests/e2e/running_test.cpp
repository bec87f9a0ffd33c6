// The board run as a SysOp runs it for real: the caller log, one board per
// directory, and a first start with its answers on standard input or none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/temp_dir.h"

namespace {

// The log's lines without their time stamps ("<stamp> <text>").
std::vector<std::string> LogTexts(const std::string& log) {
  // The stamp holds no blank, so the text starts after the first one: "2026-12-24T09:41:07+01:00
  // maintenance run" gives "maintenance run". A line without a blank is kept whole.
  std::vector<std::string> texts;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.find(' ');
    texts.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return texts;
}

// Each expected text begins one of the lines, in this order (other lines
// may stand between them).
void ExpectInOrder(const std::string& log, const std::vector<std::string>& expected) {
  std::vector<std::string> texts = LogTexts(log);
  // The position only moves forward through the lines, which is what makes this a check of the
  // order and not just of presence.
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < texts.size() && texts[at].rfind(e, 0) != 0) ++at;
    // Running out of lines means that the text is missing or stands before one expected earlier.
    // The assertion leaves this helper only; the calling test goes on.
    ASSERT_LT(at, texts.size()) << "no line \"" << e << "\" in its place in:\n" << log;
    // A line found is used up, so a text expected twice, such as the two incoming calls, needs two
    // lines.
    ++at;
  }
}

// Changes the letters A to Z only; other bytes, such as those of UTF-8 glyphs, stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The stamp takes positions 0 to 24 and the blank after it position 25, so the length of 26 is
// tested before any character is looked at. Only the separators are checked, not the digits.
bool Stamped(const std::string& line) {
  // 2026-12-24T09:41:07+01:00
  if (line.size() < 26 || line[4] != '-' || line[10] != 'T' || line[13] != ':' || line[25] != ' ') return false;
  return (line[19] == '+' || line[19] == '-') && line[22] == ':';
}

class CallerLogTest : public FreshBoardTest {};

TEST_F(CallerLogTest, CallsBusyCallersWrongPasswordsAndTheEndAreLoggedInOrderWithoutPasswords) {
  Pilot john = JohnSmith();
  {
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    Caller second(board.Port());
    ASSERT_TRUE(second.WaitFor("The line is busy."));
    ASSERT_TRUE(second.WaitClosed());
    ASSERT_TRUE(Register(caller, john));
    ASSERT_TRUE(PlayOneRound(caller, john));
    ASSERT_TRUE(LogOff(caller, john));
    ASSERT_TRUE(caller.WaitClosed());
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  {
    Caller caller(board.Port());
    ASSERT_TRUE(LogOnAs(caller, john));
    ASSERT_TRUE(caller.WaitFor("Enter your password: ") && caller.Line("wrongpass", true));
    ASSERT_TRUE(caller.WaitFor("Enter your password: ") && caller.Line(john.password, true) && ToMenu(caller));
    caller.Close();
  }
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  board.FunctionKey(1);
  ASSERT_EQ(board.WaitExit(), 2);

  std::string log = dir.Read("qfbbs.log");
  ExpectInOrder(log, {
                         "board started in " + dir.Path() + " (process ",
                         "maintenance run",
                         "incoming call: telnet from 127.0.0.1 port ",
                         "connect at 2400 bps",
                         "caller turned away busy (telnet from 127.0.0.1 port ",
                         "new caller registered: JOHN SMITH",
                         "door QF2.EXE starts",
                         "door QF2.EXE ended: ended by itself, after 0 min ",
                         "hang-up by the board (DTR dropped), call length 0:0",
                         "incoming call: telnet from 127.0.0.1 port ",
                         "connect at 2400 bps",
                         "wrong password (telnet from 127.0.0.1 port ",
                         "log-on: JOHN SMITH",
                         "hang-up by the caller, call length 0:0",
                         "board ended, exit code 2",
                     });
  for (const char* secret : {"falcon", "wrongpass", "secret"})
    EXPECT_EQ(Lower(log).find(secret), std::string::npos) << secret << " in:\n" << log;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) EXPECT_TRUE(Stamped(line)) << line;
  // The console's plain text carries none of it.
  EXPECT_EQ(board.Received().find("incoming call"), std::string::npos);
}

TEST_F(CallerLogTest, NamesInThePcCharacterSetAreWrittenAsTheirGlyphs) {
  Pilot pena = JohnSmith();
  pena.first = "Pe\xa4" "a";  // n tilde in the PC's character set, on a line that speaks it
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, pena));
  ASSERT_TRUE(Register(caller, pena));
  caller.Close();
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  std::string log = dir.Read("qfbbs.log");
  EXPECT_NE(log.find("new caller registered: PE\xc3\xb1" "A SMITH\n"), std::string::npos) << log;
}

TEST(CallerLog, ALogThatCannotBeWrittenIsSaidOnceAndCallsGoOn) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  std::vector<std::string> args = kFastConnect;
  args.push_back("--log=/dev/full");  // every write fails as on a full disk
  Board board(dir, ConsoleMode::Plain, args);
  ASSERT_TRUE(StartFreshBoard(board));
  Pilot john = JohnSmith();
  Caller caller(board.Port());
  ASSERT_TRUE(LogOnAs(caller, john));
  ASSERT_TRUE(Register(caller, john));
  ASSERT_TRUE(LogOff(caller, john));
  ASSERT_TRUE(caller.WaitClosed());
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
  board.FunctionKey(1);
  ASSERT_EQ(board.WaitExit(), 2);
  // The reason in brackets is the system's own text for a full disk.
  const std::string report = "Caller log /dev/full cannot be written (No space left on device)";
  size_t first = board.Received().find(report);
  ASSERT_NE(first, std::string::npos) << board.Received();
  // Searching on from just behind the first report finds a second one. The registration, the
  // log-off and the board's end all come between, each with something to log.
  EXPECT_EQ(board.Received().find(report, first + 1), std::string::npos);
  // Four records: the new caller was saved although his log line could not be.
  EXPECT_EQ(dir.Read("USERS.QFD").size(), 4u * 1538);
}

TEST(OneBoard, ASecondBoardInTheDirectoryStopsAtOnceAndAKilledOneLeavesNoLock) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board first(dir);
  ASSERT_TRUE(StartFreshBoard(first));
  const std::string qfbbs = BuildDir() + "/qfbbs";
  {
    Program second({qfbbs, "--console=plain", "--listen=127.0.0.1:0"}, dir.Path());
    EXPECT_EQ(second.WaitExit(20), 1);
    EXPECT_NE(second.Received().find("Another board is running in this directory (process "), std::string::npos)
        << second.Received();
    EXPECT_EQ(second.Received().find("Initializing"), std::string::npos);
  }
  {
    // The checker may look meanwhile, and is told the files are in use.
    Program check({qfbbs, "--check"}, dir.Path());
    EXPECT_EQ(check.WaitExit(20), 0);
    EXPECT_NE(check.Received().find("note: a board is running in this directory (process "), std::string::npos)
        << check.Received();
  }
  std::string holder = dir.Read("qfbbs.lock");
  ASSERT_FALSE(holder.empty());
  first.Kill();  // SIGKILL: no exit procedure runs

  Board again(dir);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitFor(ConsoleMessage("System ready for calls. [F2] for help!")));
  again.FunctionKey(1);
  EXPECT_EQ(again.WaitExit(), 2);
}

// The two runs share the directory on purpose: the second must recover from what the first, broken
// off for want of answers, has left.
TEST(FirstStartInput, InputAtItsEndStopsWithAMessageAndAnswersOnStandardInputWork) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string qfbbs = BuildDir() + "/qfbbs";
  {
    // As under a service manager: nothing on standard input.
    Program board({qfbbs, "--console=plain", "--listen=127.0.0.1:0"}, dir.Path());
    EXPECT_EQ(board.WaitExit(20), 1);
    EXPECT_NE(board.Received().find(
                  "The first start needs the SysOp's answers: at a terminal, or one per line on standard input."),
              std::string::npos)
        << board.Received();
  }
  // No record was written. The next run reports the file as empty and makes it anew instead of
  // taking the board for one already set up.
  EXPECT_EQ(dir.Read("USERS.QFD"), "");
  {
    // A scripted set-up: the answers one per line, then F1 as a terminal sends it.
    Program board({qfbbs, "--console=plain", "--listen=127.0.0.1:0"}, dir.Path(),
                  "secret\nSpringfield\nIL\n555-0100\nQuasar Station\nJane\nDoe\n1\n3\n30\nN\nN\n\x1bOP");
    // Twelve answers for twelve questions, each ended by a line feed instead of a terminal's
    // carriage return. The F1 at the end closes the board, so exit code 2 shows that the start
    // went right through.
    EXPECT_EQ(board.WaitExit(60), 2) << board.Received();
    EXPECT_NE(board.Received().find("USERS.QFD is empty: a first start was broken off. Creating a new one."),
              std::string::npos);
    EXPECT_NE(board.Received().find("Closing system"), std::string::npos);
  }
  std::string users = dir.Read("USERS.QFD");
  ASSERT_EQ(users.size(), 2u * 1538);
  EXPECT_EQ(TextField(users, 1538 + 512), "SECRET");
  EXPECT_EQ(TextField(users, 1538 + 1280), "555-0100");
  std::string config = dir.Read("CONFIG.QFD");
  ASSERT_EQ(config.size(), 776u);
  EXPECT_EQ(TextField(config, 0), "Quasar Station");
  EXPECT_EQ(Int16Field(config, 772), 30);
}

TEST(Console, ASmallTerminalShowsTheSizeItNeedsALargerOneTheScreenInItsMiddle) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Tty);
  ASSERT_TRUE(board.Start());
  ASSERT_TRUE(AnswerFirstStart(board));
  // The notice wraps to the terminal, whole, the size it needs first.
  const struct {
    int rows, cols;
  } smaller[] = {{20, 70}, {10, 40}, {20, 60}};
  for (const auto& size : smaller) {
    std::string shown = "This one is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) + ".";
    board.Resize(size.rows, size.cols);
    ASSERT_TRUE(board.WaitForScreen(shown)) << shown;
    std::string words;
    for (int r = 1; r <= size.rows; ++r) {
      std::string row = board.Screen().Row(r);
      size_t from = row.find_first_not_of(' ');
      if (from == std::string::npos) continue;
      words += (words.empty() ? "" : " ") + row.substr(from, row.find_last_not_of(' ') + 1 - from);
    }
    EXPECT_EQ(words, "The board's console needs a terminal of at least 80 x 25. " + shown +
                         " The board goes on; its screen comes back when the terminal is large enough."
                         " (A terminal that cannot grow: start the board with --console=plain.)")
        << size.cols << " x " << size.rows;
  }
  board.FunctionKey(2);  // the board goes on meanwhile: the key-help line is drawn, unseen
  board.Resize(31, 100);
  const std::string title = "Quasarfall Bulletin Board System v.1.00C Beta";
  ASSERT_TRUE(board.WaitForScreen(title));
  ASSERT_TRUE(board.WaitForScreen("F1-Exit BBS"));
  // 3 rows above and 10 columns to the left of the 80 x 25 screen.
  EXPECT_EQ(board.Screen().Row(4), std::string(10 + 17, ' ') + title + std::string(18 + 10, ' '));
  EXPECT_EQ(board.Screen().Row(28).substr(0, 10 + 11), std::string(10, ' ') + "F1-Exit BBS");
  EXPECT_EQ(board.Screen().Row(3), std::string(100, ' '));
  board.FunctionKey(1);
  EXPECT_EQ(board.WaitExit(), 2);
}

TEST(Console, CtrlCIsAKeyForTheBoardNotTheEndOfIt) {
  for (ConsoleMode mode : {ConsoleMode::Plain, ConsoleMode::Tty}) {
    SCOPED_TRACE(mode == ConsoleMode::Tty ? "tty" : "plain");
    // Each mode gets its own directory, because the set-up questions are asked only on a first
    // start.
    BoardDir dir;
    ASSERT_TRUE(dir.Ok());
    Board board(dir, mode);
    ASSERT_TRUE(board.Start());
    ASSERT_TRUE(AnswerFirstStart(board));
    // A terminal with its signal keys on would turn this byte into an interrupt that ends the
    // program; here it has to arrive as an ordinary key.
    board.Key("\x03");
    board.Key("\x1c");  // ^\ too
    board.FunctionKey(1);
    EXPECT_EQ(board.WaitExit(), 2);  // -1 had a signal ended it
  }
}

TEST(Check, AnEmptyDirectoryHasNoBoardYetAndEachProblemSaysWhatToDo) {
  const std::string qfbbs = BuildDir() + "/qfbbs";
  {
    TempDir empty;
    Program check({qfbbs, "--check"}, empty.Path());
    EXPECT_EQ(check.WaitExit(20), 1);
    EXPECT_NE(check.Received().find("No board has been started in this directory yet"), std::string::npos)
        << check.Received();
    EXPECT_EQ(check.Received().find("problem:"), std::string::npos) << check.Received();
  }
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("USERS.QFD", "");
  dir.Write("CONFIG.QFD", "");
  Program check({qfbbs, "--check"}, dir.Path());
  EXPECT_EQ(check.WaitExit(20), 1);
  const std::string& out = check.Received();
  EXPECT_NE(out.find("problem: USERS.QFD holds no SysOp record (record 1)\n"
                     "  what to do: start the board at a terminal: the first start was broken off"),
            std::string::npos)
      << out;
  // Every problem line is followed by its line of what to do.
  size_t at = 0, problems = 0;
  while ((at = out.find("problem: ", at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    ++problems;
    EXPECT_EQ(out.compare(end + 1, 14, "  what to do: "), 0) << out;
    at = end;
  }
  EXPECT_GT(problems, 1u);
}

TEST(Check, FilesTheBoardsUserCannotWriteAreSaidWithWhatToDo) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  // Two whole records of zero bytes give the file its proper length, so it is not simply an empty
  // one.
  dir.Write("USERS.QFD", std::string(2 * 1538, '\0'));
  std::vector<std::string> argv = {BuildDir() + "/qfbbs", "--check"};
  // Root may write a file whatever its mode says, so taking the write permission away would show
  // nothing; the check has to run as another user.
  if (geteuid() == 0) {
    // Made by root, checked as the service's user would be: nobody, with a
    // copy of the program he can reach wherever the build folder lies.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    dir.Write("qfbbs-copy", ReadFileBytes(argv[0]));
    ASSERT_EQ(chmod((dir.Path() + "/qfbbs-copy").c_str(), 0755), 0);
    // The supplementary groups are dropped as well, or the program could keep access through one
    // of root's.
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", dir.Path() + "/qfbbs-copy", "--check"};
  } else {
    // Mode 0444 takes the write permission from the owner too, who is the user running the check.
    ASSERT_EQ(chmod((dir.Path() + "/USERS.QFD").c_str(), 0444), 0);
  }
  Program check(argv, dir.Path());
  EXPECT_EQ(check.WaitExit(20), 1);
  EXPECT_NE(check.Received().find("problem: USERS.QFD cannot be written by "), std::string::npos) << check.Received();
  EXPECT_NE(check.Received().find("  what to do: run the board as the user its files belong to, or: chown "),
            std::string::npos)
      << check.Received();
}

}  // namespace

// Every option the help lists but --check, --attach and --help is also read from its
// environment variable: a value it refuses there stops the start with the
// option's own complaint, before --help is even looked at.
TEST(Options, EachOptionOfTheHelpIsReadFromItsEnvironmentVariable) {
  const std::string qfbbs = BuildDir() + "/qfbbs";
  TempDir dir;
  Program help({qfbbs, "--help"}, dir.Path());
  ASSERT_EQ(help.WaitExit(20), 0);
  std::istringstream lines(help.Received());
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    if (line.rfind("  --", 0) != 0) continue;
    std::string name = line.substr(4, line.find_first_of("= ", 4) - 4);
    if (name != "check" && name != "help" && name != "attach") names.push_back(name);
  }
  ASSERT_GT(names.size(), 5u) << help.Received();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string var = "QFBBS_";
    for (char c : name) var += c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    // Any name is a file name for --log, and may be a host's for
    // --web-host; an empty one, or one with a slash, is refused.
    const char* bad = name == "log" ? "" : name == "web-host" ? "not/a-name" : "not-a-value";
    Program run({"env", var + "=" + bad, qfbbs, "--help"}, dir.Path());
    EXPECT_EQ(run.WaitExit(20), 1) << run.Received();
    EXPECT_NE(run.Received().find("--" + name), std::string::npos) << run.Received();
  }
}
