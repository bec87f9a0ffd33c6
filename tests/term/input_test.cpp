/*
 * Feeds typed bytes to the input routines of a call and checks what they return, echo and leave
 * waiting. CallerTypes puts bytes on the line, Settle lets them arrive before the routine runs,
 * and Con() scripts keys at the PC, so a test decides what is ready first. LineOut and ConsoleOut
 * give only what came since they were last read, which lets loops compare whole strings. Echo is
 * ordinary output, and output takes waiting caller bytes itself, so the spacing of typed bytes
 * matters.
 */
#include "term/input.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/console.h"
#include "screen/video.h"
#include "support/call_fixture.h"
#include "support/script_console.h"
#include "term/output.h"

namespace {

class InputTest : public CallFixture {
 protected:
  // Overwrites the whole of row 1, so that the title can be found there again only if the code
  // under test redrew it.
  void ScribbleStatusLine() { ScreenWrite(PString(std::string(80, 'x')), 1, 1, 0x07); }
  bool StatusLineShown() {
    return ScriptConsole::Row(1).find("Quasarfall Bulletin Board System") != std::string::npos;
  }
};

TEST_F(InputTest, WaitKeyReturnsTheCallersByteAndRedrawsTheStatusLine) {
  ScribbleStatusLine();
  CallerTypes("k", 50);
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_TRUE(StatusLineShown());
  EXPECT_EQ(LineOut(), "");  // no echo
  EXPECT_EQ(ConsoleOut(), "");
}

// An ordinary console key ends the wait at once: the byte already taken from the line is dropped,
// and the row of x's survives because no redraw came first.
TEST_F(InputTest, OrdinaryConsoleKeyWinsOverTheCallersByteInTheSamePass) {
  CallerTypes("c");
  Settle();
  ASSERT_EQ(Waiting(), 1);
  ScribbleStatusLine();
  Con().Key('s');
  EXPECT_EQ(WaitKey(), 's');
  EXPECT_EQ(Waiting(), 0);  // the caller's byte is lost
  EXPECT_FALSE(StatusLineShown());
}

// Unlike an ordinary key, a function key does not end the wait, so the byte of the same pass is
// not lost.
TEST_F(InputTest, FunctionKeyActsFirstThenTheCallersByteIsReturned) {
  CallerTypes("c");
  Settle();
  Con().FunctionKey(2);
  EXPECT_EQ(WaitKey(), 'c');
  EXPECT_EQ(ScriptConsole::RowText(25).substr(0, 11), "F1-Exit BBS");
}

TEST_F(InputTest, LocalModeReadsOnlyTheConsoleAndIgnoresTheCarrier) {
  LocalMode = true;
  Wire().SetDcd(false);
  CallerTypes("c");
  Settle();
  Con().Key('L');
  EXPECT_EQ(WaitKey(), 'L');
  EXPECT_EQ(Waiting(), 1);
  EXPECT_FALSE(HangUpFlag);
}

TEST_F(InputTest, LostCarrierWhileWaitingDisconnectsAndGivesZero) {
  Wire().SetDcd(false);
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(ConsoleOut(), "\xfe User disconnected\r\n\xfe Ready for calls\r\n");
}

// The limit of 1 is not applied while typing: all three letters are echoed, and "yes" becomes "y"
// only when the return is read.
TEST_F(InputTest, InputLineEchoesEverythingAndCutsTheReplyAtTheEnd) {
  PString reply("old");
  CallerTypes("yes\r", 5);
  InputLine(1, reply);
  EXPECT_EQ(reply, "y");
  EXPECT_EQ(LineOut(), "yes\n\r");
  EXPECT_EQ(ConsoleOut(), "yes\r\n");
}

TEST_F(InputTest, InputLineEditing) {
  struct Case {
    std::string typed;
    bool masked;
    std::string reply;
    std::string echo;
  };
  // An erased letter is echoed as backspace, blank, backspace, and escape does this once per
  // letter typed: three times for "abc".
  const Case cases[] = {
      {"\r", false, "", "\n\r"},
      {"ab\bc\r", false, "ac", "ab\b \bc\n\r"},
      {"\b\ba\r", false, "a", "a\n\r"},               // nothing to erase
      {"a\x07" "b\r", false, "ab", "ab\n\r"},         // bell ignored
      {"\x1b" "a\r", false, "a", "a\n\r"},            // escape with nothing typed
      {"abc\x1b" "d\r", false, "d", "abc\b \b\b \b\b \b\b d\n\r"},
      {"pw\r", true, "pw", "**\n\r"},
      {"\x03" "\n\r", false, "\x03\n", "\x03\n\n\r"},  // other control bytes are letters
      {"a\x8c" "b\r", false, "a\x8c" "b", "ab\n\r"},    // a colour byte is kept; its echo is a colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PString reply("old");
    // The gap of 5 lets each echo finish before the next byte arrives; in one burst the echo would
    // swallow letters.
    CallerTypes(c.typed, 5);
    InputLine(20, reply, c.masked);
    EXPECT_EQ(reply.Str(), c.reply);
    EXPECT_EQ(LineOut(), c.echo);
  }
}

TEST_F(InputTest, InputLineColours) {
  AnsiFlag = true;
  PString reply;
  CallerTypes("a\r", 5);
  InputLine(5, reply);
  EXPECT_EQ(LineOut(), AnsiColor(13) + "a\n\r" + AnsiColor(15));
  EXPECT_EQ(ConsoleColor(), 15);
}

TEST_F(InputTest, InputLineBeyondTheBuffer) {
  // 300 letters are all echoed and the buffer keeps the first 255. Forty
  // backspaces bring the count to 260 and leave the buffer alone; ten more
  // bring it to 250 and cut the buffer there.
  std::string letters;
  for (int i = 0; i < 300; ++i) letters += char('a' + i % 26);
  struct Case {
    std::string typed;
    std::string reply;
    std::string echo;
  };
  std::string rubouts;
  for (int i = 0; i < 50; ++i) rubouts += "\b \b";
  // Each erasure echoes three bytes, so forty take 120 of rubouts. In the second case Z is letter
  // 261, past the buffer, and is echoed but not kept; in the third it is letter 251 and is stored.
  const Case cases[] = {
      {letters + "\r", letters.substr(0, 255), letters + "\n\r"},
      {letters + std::string(40, '\b') + "Z\r", letters.substr(0, 255), letters + rubouts.substr(0, 120) + "Z\n\r"},
      {letters + std::string(50, '\b') + "Z\r", letters.substr(0, 250) + "Z", letters + rubouts + "Z\n\r"},
  };
  for (const Case& c : cases) {
    PString reply;
    CallerTypes(c.typed, 5);
    InputLine(255, reply);
    EXPECT_EQ(reply.Str(), c.reply);
    EXPECT_EQ(LineOut(), c.echo);
  }
}

// The line end written after the return takes the waiting line feed, so it cannot become the first
// letter of the next answer.
TEST_F(InputTest, LineFeedAfterTheReturnGoesToTheClosingLineEnd) {
  PString reply("old");
  CallerTypes("\r\n");  // a terminal that sends both at once
  Settle();
  ASSERT_EQ(Waiting(), 2);
  InputLine(10, reply);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(LineOut(), "\n\r");
}

TEST_F(InputTest, EchoTakesAndDropsTheNextWaitingByte) {
  struct Case {
    std::string burst;  // typed faster than the echo
    std::string echo;
  };
  // A blank taken by the echo is an abort key: that echo is not shown, but
  // the letter stays in the reply.
  for (const Case& c : {Case{"ab", "a\n\r"}, Case{"a ", "\n\r"}}) {
    SCOPED_TRACE(c.burst);
    PString reply;
    CallerTypes(c.burst);
    Settle();
    ASSERT_EQ(Waiting(), 2);
    // Sent only after the burst, so that the return is read as input and not taken by the echo of
    // "a".
    CallerTypes("\r", 50);
    InputLine(10, reply);
    EXPECT_EQ(reply, "a");
    EXPECT_EQ(LineOut(), c.echo);
  }
}

// The reply is stored only once the return is read, so a call lost in mid-answer leaves the old
// text; HangUpFlag, not the reply, tells the two apart.
TEST_F(InputTest, HangUpLeavesTheReplyAndTheColour) {
  AnsiFlag = true;
  PString reply("old");
  Wire().OnSent([&](uint8_t b) {
    if (b == 'b') Wire().SetDcd(false);
  });
  CallerTypes("ab", 5);
  InputLine(10, reply);
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(reply, "old");
  // No line end and no white after the answer.
  EXPECT_EQ(LineOut(), AnsiColor(13) + "abATM1H0S0=0E0\r");
}

TEST(InvalidNameTest, Table) {
  struct Case {
    std::string name;
    bool invalid;
  };
  // A valid name has at least three characters and no blank, control byte or 0x7F; bytes from 0x80
  // up pass. The name with the zero byte is built with its length, since a plain literal would end
  // at "Bo" and fail for being short.
  const Case cases[] = {
      {"", true},          {"Al", true},      {"Bob", false},         {"   ", true},
      {"Mary Ann", true},  {" Sue", true},    {"Sue ", true},         {"O'Neil-Smith", false},
      {"Bo\rb", true},     {"Bob\n", true},   {std::string("Bo\0b", 4), true},
      {"Bo\x1b" "b", true}, {"Bob\x7f", true}, {"B\xf6" "rje", false}, {"\x8c" "Red", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InvalidName(PString(c.name)), c.invalid) << c.name;
}

}  // namespace
