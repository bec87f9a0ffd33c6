// Callers on today's terminals: real telnet clients in a UTF-8 terminal see
// the board's screens as the console shows them and erase with their
// Backspace key; answers pasted whole reach the files whole.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "tmux_pane.h"

namespace {

bool HungUp(Board& board) {
  return board.WaitFor(ConsoleMessage("User disconnected")) && board.WaitFor(ConsoleMessage("Ready for calls"));
}

// Backspace as the terminal sends it, and the board's erasing echo.
bool Erase(TmuxPane& t, int times) {
  for (int i = 0; i < times; ++i) {
    t.Press("BSpace");
    if (!t.WaitFor("\b \b")) return false;
  }
  return true;
}

// The top line of the first box on the screens, as a UTF-8 terminal shows it.
std::string BoxTop(const std::string& text) {
  size_t at = text.find("╔");
  if (at == std::string::npos) return "";
  size_t end = text.find("╗", at);
  return end == std::string::npos ? "" : text.substr(at, end + 3 - at);
}

struct Client {
  const char* name;
  std::vector<std::string> (*command)(int port);
  const char* terminal;  // as the console announces it
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const Client& c, std::ostream* os) { *os << c.name; }

const Client kClients[] = {
    {"telnet",
     [](int port) {
       return std::vector<std::string>{"env", "TERM=xterm-256color", "telnet", "127.0.0.1", std::to_string(port)};
     },
     "xterm-256color"},
    {"plink",
     [](int port) {
       return std::vector<std::string>{"plink", "-telnet", "-P", std::to_string(port), "127.0.0.1"};
     },
     "xterm"},
};

class UnicodeTerminal : public ::testing::TestWithParam<Client> {};

TEST_P(UnicodeTerminal, SeesTheBoxesAndErasesWithBackspace) {
  const Client& client = GetParam();
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Pilot mary = MaryJones();
  {
    TmuxPane pane(client.command(board.Port()), dir.Path());
    ASSERT_TRUE(pane.Ok());
    ASSERT_TRUE(board.WaitFor(ConsoleMessage(std::string("Caller's terminal ") + client.terminal +
                                             ": character set UTF-8")));
    ASSERT_TRUE(pane.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30) && pane.Line("N"));
    ASSERT_TRUE(pane.WaitFor("Would you like to review the Galactic Newspaper?[Y/N]: ") && pane.Line("N"));
    // A slip in each of the first name and the password, put right with Backspace.
    ASSERT_TRUE(pane.WaitFor("Please enter your REAL FIRST name: ") && pane.Type("marko"));
    ASSERT_TRUE(Erase(pane, 2) && pane.Line("y"));
    ASSERT_TRUE(pane.WaitFor("Please enter your REAL LAST name : ") && pane.Line(mary.last));
    ASSERT_TRUE(pane.WaitFor(mary.FullName() + "[Y/N]: ") && pane.Line("Y"));
    ASSERT_TRUE(pane.WaitFor("Welcome new user!") && pane.WaitFor("Password             : "));
    ASSERT_TRUE(pane.Type(mary.password + "xx", true) && Erase(pane, 2));
    pane.Key("\r");
    ASSERT_TRUE(pane.WaitFor("Phone                : ") && pane.Line(mary.phone));
    ASSERT_TRUE(pane.WaitFor("City                 : ") && pane.Line(mary.city));
    ASSERT_TRUE(pane.WaitFor("State abbreviation   : ") && pane.Line(mary.state));
    ASSERT_TRUE(pane.WaitFor("Welcome into the BBS!") && ToMenu(pane));

    // The screens' boxes and bullets, drawn as the console draws them.
    std::string shown = pane.Capture();
    std::string top = BoxTop(shown);
    EXPECT_NE(top.find("╔══════════"), std::string::npos) << shown;
    EXPECT_NE(board.Received().find(top), std::string::npos) << "the console shows another box";
    EXPECT_NE(shown.find("■"), std::string::npos) << shown;
    EXPECT_NE(shown.find("╚══"), std::string::npos) << shown;
    ASSERT_TRUE(LogOff(pane, mary));
    ASSERT_TRUE(HungUp(board));
  }
  std::string users = dir.Read("USERS.QFD");
  ASSERT_EQ(users.size(), 4 * 1538u);
  EXPECT_EQ(TextField(users, 3 * 1538 + 0), "MARY");
  EXPECT_EQ(TextField(users, 3 * 1538 + 512), "NEBULA");

  // He calls again with the password he meant.
  TmuxPane pane(client.command(board.Port()), dir.Path());
  ASSERT_TRUE(pane.Ok());
  ASSERT_TRUE(LogOnAs(pane, mary));
  ASSERT_TRUE(EnterPassword(pane, mary));
  ASSERT_TRUE(LogOff(pane, mary));
  ASSERT_TRUE(HungUp(board));
}

INSTANTIATE_TEST_SUITE_P(Clients, UnicodeTerminal, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return std::string(info.param.name); });

// A new caller's log-on and registration, each answer pasted, through to
// the menu.
bool PasteRegistration(TextStream& t, const Pilot& p) {
  return Paste(t, "Do you want ANSI graphics?[Y/N]: ", "N") &&
         Paste(t, "Would you like to review the Galactic Newspaper?[Y/N]: ", "N") &&
         Paste(t, "Please enter your REAL FIRST name: ", p.first) &&
         Paste(t, "Please enter your REAL LAST name : ", p.last) && Paste(t, p.FullName() + "[Y/N]: ", "Y") &&
         Paste(t, "Password             : ", p.password) && Paste(t, "Phone                : ", p.phone) &&
         Paste(t, "City                 : ", p.city) && Paste(t, "State abbreviation   : ", p.state) &&
         t.WaitFor("Welcome into the BBS!") && ToMenu(t);
}

// The new caller's record, the fourth, holds his answers whole.
void ExpectFourthUser(const std::string& users, const Pilot& p) {
  ASSERT_EQ(users.size(), 4 * 1538u);
  EXPECT_EQ(TextField(users, 3 * 1538 + 0), p.First());
  EXPECT_EQ(TextField(users, 3 * 1538 + 256), p.Last());
  std::string password = p.password;
  for (char& c : password) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(TextField(users, 3 * 1538 + 512), password);
  EXPECT_EQ(TextField(users, 3 * 1538 + 768), p.city);
  EXPECT_EQ(TextField(users, 3 * 1538 + 1024), p.state);
  EXPECT_EQ(TextField(users, 3 * 1538 + 1280), p.phone);
}

class PastedAnswersTest : public FreshBoardTest {};

TEST_F(PastedAnswersTest, ReachTheFilesWhole) {
  const Pilot alicia{"alicia", "Quartermain-Smythe", "Starlight7", "555-0123-4567", "Albatross", "WA"};
  Caller caller(board.Port());
  ASSERT_TRUE(PasteRegistration(caller, alicia));
  ASSERT_TRUE(Paste(caller, "", "E"));
  ASSERT_TRUE(Paste(caller, "Do you want to enter a message?[Y/N]: ", "Y"));
  ASSERT_TRUE(Paste(caller, "To[ALL] : ", "All"));
  ASSERT_TRUE(Paste(caller, "Subject : ", "A pasted report"));
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) {
    std::string line;
    for (int c = 0; c < 78; ++c) line += char('!' + (i * 7 + c * 3) % 94);
    lines.push_back(line);
    ASSERT_TRUE(Paste(caller, "->", line));
  }
  ASSERT_TRUE(Paste(caller, "->", ""));
  ASSERT_TRUE(Paste(caller, "Do you want to save this message?[Y/N]: ", "Y"));
  ASSERT_TRUE(Paste(caller, "Is this a private message?[Y/N]: ", "N"));
  ASSERT_TRUE(caller.WaitFor("Message saved!") && ToMenu(caller));
  ASSERT_TRUE(Paste(caller, "", "O"));
  ASSERT_TRUE(caller.WaitFor("Thanks for calling, ALICIA!"));
  ASSERT_TRUE(caller.WaitClosed());

  ExpectFourthUser(dir.Read("USERS.QFD"), alicia);
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  std::string stored = dir.Read("MSGTEXT.QFD");
  EXPECT_NE(stored.find(text), std::string::npos) << stored;
  std::string headers = dir.Read("MESSAGE.QFD");
  ASSERT_EQ(headers.size(), 2 * 69u);
  EXPECT_EQ(TextField(headers, 69 + 42), "A pasted report");
}

// The same at the console: answers pasted into the SysOp's terminal during
// a local log-on are typed a key every 10 ms, none lost to the echo.
TEST(PastedAnswers, AtTheConsoleToo) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  board.FunctionKey(3);
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Local Log-on")));
  const Pilot bartholomew{"Bartholomew", "Featherstonehaugh", "Quill9feather", "555-0199", "Ashbourne", "KY"};
  ASSERT_TRUE(PasteRegistration(board, bartholomew));
  ExpectFourthUser(dir.Read("USERS.QFD"), bartholomew);
  ASSERT_TRUE(Paste(board, "", "O"));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("Ready for calls")));
}

// Letters of other alphabets typed by a caller, at the name prompts and in
// the message editor. On a UTF-8 call (the whole of Latin-1 in the editor)
// none reaches the board as a colour code (80h-8Fh): the letters that would
// are stored as their plain letters. A PC call's bytes are stored as typed.
struct Accents {
  const char* name;
  const char* charset;  // --charset=
  TypedLetters typed;
};
void PrintTo(const Accents& a, std::ostream* os) { *os << a.name; }

const Accents kAccents[] = {
    {"utf8", "utf8", Latin1Letters()},
    {"cp437", "cp437",
     {"J\x81rgen",
      "\x80" "elik-M\x81ller",
      {"\x80\x81\x82\x83\x84\x85\x86\x87", "\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"},
      "J\x81RGEN",
      "\x80" "ELIK-M\x81LLER",
      {"\x80\x81\x82\x83\x84\x85\x86\x87", "\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"}}},
};

class TypedAccents : public ::testing::TestWithParam<Accents> {};

TEST_P(TypedAccents, AreStoredAsTheirLetters) {
  const Accents& a = GetParam();
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  std::vector<std::string> args = kFastConnect;
  args.push_back(std::string("--charset=") + a.charset);
  Board board(dir, ConsoleMode::Plain, args);
  ASSERT_TRUE(StartFreshBoard(board));
  Caller caller(board.Port());
  ASSERT_TRUE(RegisterAndPost(caller, a.typed));
  ASSERT_TRUE(caller.WaitClosed());
  ExpectStoredLetters(dir, a.typed);
}

INSTANTIATE_TEST_SUITE_P(Charsets, TypedAccents, ::testing::ValuesIn(kAccents),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
