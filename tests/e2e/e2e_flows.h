// The steps that many end-to-end tests go through, written once: the first
// start's console dialogue and a caller's way through log-on, registration
// and the menu. They work for a caller on the line and, in a local log-on,
// for the SysOp at a plain console alike. Each returns false (the wait that
// failed has said why) when the board did not answer as it should.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

// A console message as the plain console writes it: the bullet 0xFE of the
// PC's character set comes out as U+25A0.
inline std::string ConsoleMessage(const std::string& text) { return "\xe2\x96\xa0 " + text; }

// The SysOp's answers to the first start's twelve questions.
struct FirstStartAnswers {
  std::string password = "secret";
  std::string city = "Springfield";
  std::string state = "IL";
  std::string phone = "555-0100";
  std::string boardName = "Quasar Station";
  std::string firstName = "Jane";
  std::string lastName = "Doe";
  std::string comPort = "1";
  std::string speed = "3";
  std::string minutes = "30";
  std::string voiceValidation = "N";
  std::string speaker = "N";
};

// Options for boards whose tests call in: the modem connects after 200 ms
// instead of the usual second and a half.
inline const std::vector<std::string> kFastConnect = {"--connect-time=200"};

// Answers the questions of a first start in an empty board directory and
// waits until the board is ready for calls after its first maintenance run.
bool AnswerFirstStart(Board& board, const FirstStartAnswers& answers = {});
// A board directory with a first start behind it: the board started on a
// free port, asked its questions and ready for calls.
bool StartFreshBoard(Board& board);
// The board started on a directory whose data files are written as a first
// start leaves them (no dialogue), until it is ready for calls.
bool StartReadyBoard(BoardDir& dir, Board& board);

// The opening the calling-in tests share: a board directory of their own and
// the board started fresh in it (StartFreshBoard), its console plain and its
// modem connecting at once (kFastConnect).
class FreshBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(StartFreshBoard(board));
  }
  BoardDir dir;
  Board board{dir, ConsoleMode::Plain, kFastConnect};
};

// A caller's answers at log-on and registration, typed as given.
struct Pilot {
  std::string first, last;
  std::string password, phone, city, state;
  // The names as the board stores them, and "FIRST LAST".
  std::string First() const;
  std::string Last() const;
  std::string FullName() const { return First() + " " + Last(); }
};
Pilot JohnSmith();
// A DOS test door as built (tests/doors/dos), its bytes; "" when missing.
std::string DosTestDoor(const std::string& name);
Pilot MaryJones();
// The SysOp's own record, with the first start's password.
Pilot SystemOperator();

// The ANSI question (answered N, or Y with ansi), the newspaper offer (N)
// and the two names, confirmed: the board then searches for the caller.
bool LogOnAs(TextStream& t, const Pilot& p, bool ansi = false);
// A new caller's registration after LogOnAs, through to the menu.
bool Register(TextStream& t, const Pilot& p);
// A known caller's password after LogOnAs, through to the menu.
bool EnterPassword(TextStream& t, const Pilot& p);
// F3 at the console, then the SysOp's own log-on there, through to his menu.
bool LocalLogOnAsSysOp(Board& board);
// Answers every pause of a long file until the menu asks for a choice.
bool ToMenu(TextStream& t);
// A menu choice: the key and Enter.
bool Choose(TextStream& t, char key);
// One round of the game from the menu: the door greets the caller by name,
// he docks (his hull is sound), quits, and is back at the menu.
bool PlayOneRound(TextStream& t, const Pilot& p);
// Log-off from the menu, until the thanks line.
bool LogOff(TextStream& t, const Pilot& p);

// An answer pasted at its prompt as one write, its Enter with it (the line
// takes the keys at its own rate, so the board's abort check between echoes
// never takes one): for answers whose echo is not what was typed.
bool Paste(TextStream& t, const std::string& prompt, const std::string& answer);

// What a caller types in letters of other alphabets, and how the board
// stores it: his two names and the lines of one public message.
struct TypedLetters {
  std::string first, last;
  std::vector<std::string> lines;
  std::string storedFirst, storedLast;
  std::vector<std::string> storedLines;
};
// Accented names, and every character of Latin-1 in the message, typed in
// UTF-8: the letters whose PC bytes are colour codes stored as their plain
// letters, the others as the PC's.
TypedLetters Latin1Letters();
// A new caller's log-on and registration under the names (ANSI off), then
// the message entered and saved, all pasted, through to his log-off.
bool RegisterAndPost(TextStream& t, const TypedLetters& typed);
// The stored names and message text of RegisterAndPost's caller, the first
// to register on a fresh board, are what typed says they should be.
void ExpectStoredLetters(const BoardDir& dir, const TypedLetters& typed);

// Today's date as the board writes it in its files ("Ths, 3 Mch 94!").
std::string TodayDateText();

// Fields of the board's record files: the text of a string field (a length
// byte, then the characters) and a 16-bit little-endian integer.
std::string TextField(const std::string& bytes, size_t offset);
int Int16Field(const std::string& bytes, size_t offset);
