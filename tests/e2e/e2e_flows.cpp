// The shared steps of the end-to-end tests.
#include "e2e_flows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

// Asks for each question in the table's order and answers only once it has been seen, so a missing
// question ends the dialogue there with false. On a Tty console the text is looked up on the
// modelled screen, since its bytes may come with cursor movements between them.
bool AnswerFirstStart(Board& board, const FirstStartAnswers& a) {
  // The questions are compared byte for byte, so their spelling has to follow the board's output
  // exactly.
  const std::vector<std::pair<std::string, std::string>> dialogue = {
      {"Enter the SysOp's password: ", a.password},
      {"Enter the SysOp's city: ", a.city},
      {"Enter the SysOp's state abbreviation: ", a.state},
      {"Enter the SysOp's phone number: ", a.phone},
      {"Enter the name of this BBS: ", a.boardName},
      {"Enter SysOp's first name: ", a.firstName},
      {"Enter SysOp's last name: ", a.lastName},
      {"Enter you modems com-port[1-2]: ", a.comPort},
      {"Enter default baud rate[1-300,2-1200,3-2400]: ", a.speed},
      {"Enter time allowed for each game: ", a.minutes},
      {"Do you require voice validation?[Y/N]: ", a.voiceValidation},
      {"Do you want the speaker to the modem on?[Y/N]: ", a.speaker},
  };
  bool tty = board.Mode() == ConsoleMode::Tty;
  for (const auto& [question, answer] : dialogue) {
    if (!(tty ? board.WaitForScreen(question) : board.WaitFor(question))) return false;
    board.Send(answer + "\r");
  }
  // Ends in "help." with a full stop, where the board started on ready files says "help!"; the two
  // texts cannot be exchanged.
  std::string ready = ConsoleMessage("System ready for calls. [F2] for help.");
  return tty ? board.WaitForScreen(ready, 60) : board.WaitFor(ready, 60);
}

bool StartFreshBoard(Board& board) { return board.Start() && AnswerFirstStart(board); }

// The data files have to be there before the board starts, or it would ask the first start's
// questions and this wait would fail. The wait searches the byte stream, not the modelled screen.
bool StartReadyBoard(BoardDir& dir, Board& board) {
  if (!dir.Ok()) return false;
  WriteReadyBoard(dir.Path(), ReadyBoard{});
  return board.Start() && board.WaitFor(ConsoleMessage("System ready for calls. [F2] for help!"));
}

namespace {

// Only ASCII letters change; the bytes of a UTF-8 character pass through as they are, whatever the
// locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string Pilot::First() const { return Upper(first); }
std::string Pilot::Last() const { return Upper(last); }

Pilot JohnSmith() { return {"John", "Smith", "falcon", "555-1234", "Dallas", "TX"}; }

std::string DosTestDoor(const std::string& name) {
  std::ifstream in(std::string(QF_DOS_TEST_DOORS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
Pilot MaryJones() { return {"mary", "Jones", "Nebula", "555-9876", "Reno", "NV"}; }
// Phone, city and state stay empty because LogOnAs and EnterPassword use only the names and the
// password. The password is the default of FirstStartAnswers: a board given another one at its
// first start needs another Pilot.
Pilot SystemOperator() { return {"System", "Operator", FirstStartAnswers{}.password, "", "", ""}; }

// The confirmation is awaited with the names in capitals, "JOHN SMITH[Y/N]: " for John Smith, so a
// name the board took down wrongly fails here and not later in the search.
bool LogOnAs(TextStream& t, const Pilot& p, bool ansi) {
  return t.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30) && t.Line(ansi ? "Y" : "N") &&
         t.WaitFor("Would you like to review the Galactic Newspaper?[Y/N]: ") && t.Line("N") &&
         t.WaitFor("Please enter your REAL FIRST name: ") && t.Line(p.first) &&
         t.WaitFor("Please enter your REAL LAST name : ") && t.Line(p.last) &&
         t.WaitFor(p.FullName() + "[Y/N]: ") && t.Line("Y") && t.WaitFor("Searching");
}

// The password is echoed as asterisks, hence the masked Line; a plain one would wait for letters
// that never come.
bool Register(TextStream& t, const Pilot& p) {
  return t.WaitFor("Welcome new user!") && t.WaitFor("Password             : ") && t.Line(p.password, true) &&
         t.WaitFor("Phone                : ") && t.Line(p.phone) && t.WaitFor("City                 : ") &&
         t.Line(p.city) && t.WaitFor("State abbreviation   : ") && t.Line(p.state) &&
         t.WaitFor("Your logon information has been saved. Welcome into the BBS!") && ToMenu(t);
}

// "Found!" comes first for a caller on file, so a caller the board does not know fails here
// instead of typing his password into a registration.
bool EnterPassword(TextStream& t, const Pilot& p) {
  return t.WaitFor("Found!") && t.WaitFor("Enter your password: ") && t.Line(p.password, true) && ToMenu(t);
}

bool LocalLogOnAsSysOp(Board& board) {
  board.FunctionKey(3);
  Pilot sysop = SystemOperator();
  return board.WaitFor(ConsoleMessage("Local Log-on")) && LogOnAs(board, sysop) && EnterPassword(board, sysop);
}

// WaitForAny reports the earlier of the two texts in the stream and moves past it, so pauses are
// answered one by one in their order, and none twice.
bool ToMenu(TextStream& t) {
  for (;;) {
    int got = t.WaitForAny({"<PRESS ANY KEY TO CONTINUE>", "Enter your choice: "});
    if (got < 0) return false;
    if (got == 1) return true;
    t.Key("c");
  }
}

bool Choose(TextStream& t, char key) { return t.Line(std::string(1, key)); }

// An empty prompt matches at once, which RegisterAndPost uses at the menu, where ToMenu has
// already consumed the prompt.
bool Paste(TextStream& t, const std::string& prompt, const std::string& answer) {
  if (!t.WaitFor(prompt)) return false;
  t.Send(answer + "\r");
  return true;
}

// The stored lines are cut into several literals because a hex escape takes every hex digit that
// follows it: "\x92" and "C" written together would be read as one escape.
TypedLetters Latin1Letters() {
  auto utf8 = [](char32_t from, char32_t to) {
    std::string s;
    // Two-byte UTF-8, right for U+0080 to U+07FF: U+00E9 gives C3 A9. The upper bound is not
    // included, so the two lines hold 48 characters each and meet at U+00D0 without a gap or a
    // repeat.
    for (char32_t c = from; c < to; ++c) s += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    return s;
  };
  // U+00A0 (a blank of the PC's FFh, which a typed blank never becomes) and
  // the characters the PC set lacks (the soft hyphen, À, Á, ...) are dropped.
  return {"Jürgen",
          "Çelik-Müller",
          {utf8(0xA0, 0xD0), utf8(0xD0, 0x100)},
          "JURGEN",
          "CELIK-MULLER",
          {"\xad\x9b\x9c\x9d\xa6\xae\xaa\xf8\xf1\xfd\xe6\xfa\xa7\xaf\xac\xab\xa8"
           "AA\x92"
           "C\x90",
           "\xa5\x99\x9a\xe1"
           "a\xa0"
           "aaa\x91"
           "ceeeei\xa1ii\xa4\x95\xa2\x93\x94\xf6\x97\xa3\x96u\x98"}};
}

bool RegisterAndPost(TextStream& t, const TypedLetters& typed) {
  if (!(Paste(t, "Do you want ANSI graphics?[Y/N]: ", "N") &&
        Paste(t, "Would you like to review the Galactic Newspaper?[Y/N]: ", "N") &&
        Paste(t, "Please enter your REAL FIRST name: ", typed.first) &&
        Paste(t, "Please enter your REAL LAST name : ", typed.last) && Paste(t, "[Y/N]: ", "Y") &&
        Paste(t, "Password             : ", "secret7") && Paste(t, "Phone                : ", "555-0101") &&
        Paste(t, "City                 : ", "Zurich") && Paste(t, "State abbreviation   : ", "ZH") &&
        t.WaitFor("Welcome into the BBS!") && ToMenu(t) && Paste(t, "", "E") &&
        Paste(t, "Do you want to enter a message?[Y/N]: ", "Y") && Paste(t, "To[ALL] : ", "All") &&
        Paste(t, "Subject : ", "Gruss"))) {
    return false;
  }
  for (const std::string& line : typed.lines) {
    if (!Paste(t, "->", line)) return false;
  }
  // An empty line at the "->" prompt ends the message text and brings up the question about
  // saving.
  return Paste(t, "->", "") && Paste(t, "Do you want to save this message?[Y/N]: ", "Y") &&
         Paste(t, "Is this a private message?[Y/N]: ", "N") && t.WaitFor("Message saved!") && ToMenu(t) &&
         Paste(t, "", "O") && t.WaitFor("Thanks for calling, ");
}

void ExpectStoredLetters(const BoardDir& dir, const TypedLetters& typed) {
  std::string users = dir.Read("USERS.QFD");
  // Four records of 1538 bytes, the new caller's being the last, at 3 * 1538 = 4614. A failed
  // assertion leaves only this function, not the test that called it.
  ASSERT_EQ(users.size(), 4 * 1538u);
  EXPECT_EQ(TextField(users, 3 * 1538 + 0), typed.storedFirst);
  EXPECT_EQ(TextField(users, 3 * 1538 + 256), typed.storedLast);
  std::string text;
  for (const std::string& l : typed.storedLines) text += l + "\r\n";
  std::string stored = dir.Read("MSGTEXT.QFD");
  EXPECT_NE(stored.find(text), std::string::npos) << stored;
}

// The game takes single keys without Enter, so they go by Key and not by Line. "Command: " is
// awaited again after D, so that Q is pressed only when the game asks for it.
bool PlayOneRound(TextStream& t, const Pilot& p) {
  if (!(Choose(t, 'P') && t.WaitFor("Beaming you aboard your ship, sir.") &&
        t.WaitFor("Welcome aboard, Captain " + p.FullName() + "!") && t.WaitFor("Command: ")))
    return false;
  t.Key("D");
  if (!(t.WaitFor("Your hull is sound.") && t.WaitFor("Command: "))) return false;
  t.Key("Q");
  if (!t.WaitFor("Press any key to return to the board...")) return false;
  t.Key("x");
  return t.WaitFor("Welcome back, sir.") && ToMenu(t);
}

bool LogOff(TextStream& t, const Pilot& p) {
  return Choose(t, 'O') && t.WaitFor("Thanks for calling, " + p.First() + "!");
}

std::string TodayDateText() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Ths", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mch", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char year[8];
  // Two digits with a leading zero: 1994 gives 94 and 2005 gives 05. The day of the month is not
  // padded.
  std::snprintf(year, sizeof year, "%02d", (tm.tm_year + 1900) % 100);
  return std::string(kDays[tm.tm_wday]) + ", " + std::to_string(tm.tm_mday) + " " + kMonths[tm.tm_mon] + " " +
         year + "!";
}

// The length byte is read as unsigned, so lengths above 127 stay positive; a field that runs past
// the end comes back cut short, and an offset outside the data gives an empty string.
std::string TextField(const std::string& bytes, size_t offset) {
  if (offset >= bytes.size()) return "";
  size_t length = static_cast<unsigned char>(bytes[offset]);
  return bytes.substr(offset + 1, length);
}

// The bytes 34 12 give 4660 and FE FF give -2. Data too short gives -1, which a stored FF FF gives
// as well.
int Int16Field(const std::string& bytes, size_t offset) {
  if (offset + 1 >= bytes.size()) return -1;
  return int(int16_t(uint16_t(static_cast<unsigned char>(bytes[offset]) |
                              static_cast<unsigned char>(bytes[offset + 1]) << 8)));
}
