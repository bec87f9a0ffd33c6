/*
 * Follows text from Print and PrintLn to its two receivers, the modem line and the PC console, and
 * checks what can stop it on the way. A Print clears OutputAbortFlag, takes one waiting caller
 * byte, then sends character by character while it polls the console and watches the carrier.
 * Bytes 0x80 to 0x8F in the text are colour codes handled through SetColor. A lost carrier leads
 * to Disconnect, which sets HangUpFlag, and later text is then dropped. AnsiFlag and LocalMode
 * decide which receiver gets colours and characters.
 */
#include "term/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/globals.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "screen/video.h"
#include "serial/com_port.h"
#include "support/call_fixture.h"
#include "support/script_console.h"

namespace {

const std::string kDisconnectLines = "\xfe User disconnected\r\n\xfe Ready for calls\r\n";

class OutputTest : public CallFixture {};

TEST_F(OutputTest, TextReachesModemAndConsoleWithLineEndTowardsTheCaller) {
  PrintLn("Hello");
  Print("you");
  EXPECT_EQ(LineOut(), "Hello\n\ryou");
  EXPECT_EQ(ConsoleOut(), "Hello\r\nyou");
  EXPECT_FALSE(OutputAbortFlag);
  EXPECT_FALSE(HangUpFlag);
}

TEST_F(OutputTest, ModemGetsEachByteBeforeTheConsoleShowsIt) {
  std::vector<size_t> shownWhenSent;
  // Notes how much the console had shown as each byte went out. Sizes 0, 1, 2 mean modem first;
  // the reverse order would give 1, 2, 3.
  Wire().OnSent([&](uint8_t) { shownWhenSent.push_back(Con().Transcript().size()); });
  Print("abc");
  ASSERT_EQ(LineOut(), "abc");
  EXPECT_EQ(shownWhenSent, (std::vector<size_t>{0, 1, 2}));
}

TEST_F(OutputTest, PrintLnRedrawsTheStatusLineEveryLineLocalToo) {
  LocalMode = true;
  for (int round = 0; round < 2; ++round) {
    // Row 1 is spoiled before each round, so each PrintLn, the empty one included, has to restore
    // it by itself.
    ScreenWrite(PString(std::string(80, 'x')), 1, 1, 0x07);
    PrintLn(round == 0 ? "line" : "");
    EXPECT_NE(ScriptConsole::Row(1).find("Quasarfall Bulletin Board System"), std::string::npos);
  }
  ScreenWrite(PString(std::string(80, 'x')), 1, 1, 0x07);
  Print("no line end");
  EXPECT_EQ(ScriptConsole::Row(1), std::string(80, 'x'));
}

TEST_F(OutputTest, CallerAbortKeySuppressesTheWholeTextButNotTheLineEnd) {
  // Ctrl-C, Ctrl-K, Ctrl-X and the blank are the caller's abort keys. The byte must be waiting
  // before the call, because the caller is looked at before the first character.
  for (char key : std::string("\x03\x0b\x18 ", 4)) {
    SCOPED_TRACE(int(key));
    CallerTypes(std::string(1, key));
    Settle();
    ASSERT_EQ(Waiting(), 1);
    PrintLn("Suppressed");
    EXPECT_TRUE(OutputAbortFlag);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(LineOut(), "\n\r");
    EXPECT_EQ(ConsoleOut(), "\r\n");
  }
}

TEST_F(OutputTest, OtherCallerByteIsConsumedAndLost) {
  CallerTypes("q");
  Settle();
  Print("Text");
  EXPECT_FALSE(OutputAbortFlag);
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(LineOut(), "Text");
}

// Only one byte is taken per Print, so the blank behind the 'x' cannot abort the first text and
// stops the second before it starts.
TEST_F(OutputTest, CallerIsLookedAtOncePerPrintAndInLocalModeToo) {
  LocalMode = true;
  CallerTypes("x ");
  Settle();
  Print("first");  // takes the 'x'
  EXPECT_FALSE(OutputAbortFlag);
  Print("second");  // takes the blank
  EXPECT_TRUE(OutputAbortFlag);
  EXPECT_EQ(ConsoleOut(), "first");
  EXPECT_EQ(LineOut(), "");
}

TEST_F(OutputTest, EmptyTextStillTakesAByte) {
  CallerTypes("a ");
  Settle();
  Print("");
  EXPECT_EQ(Waiting(), 1);
  EXPECT_FALSE(OutputAbortFlag);
  PrintLn("");
  EXPECT_EQ(Waiting(), 0);
  EXPECT_TRUE(OutputAbortFlag);
  // The line end is written all the same.
  EXPECT_EQ(LineOut(), "\n\r");
  EXPECT_EQ(ConsoleOut(), "\r\n");
}

// The flag speaks for the latest Print alone, so code that needs it must read it before printing
// again.
TEST_F(OutputTest, AbortFlagIsClearedByTheNextPrint) {
  OutputAbortFlag = true;
  Print("x");
  EXPECT_FALSE(OutputAbortFlag);
}

// The console is polled after a character is out: the blank is found after A, B still follows, and
// then the loop stops.
TEST_F(OutputTest, ConsoleBlankStopsTheTextAfterOneMoreCharacter) {
  Con().Key(' ');
  Print("ABCDEF");
  EXPECT_TRUE(OutputAbortFlag);
  EXPECT_EQ(ConsoleOut(), "AB");
  EXPECT_EQ(LineOut(), "AB");
}

// The key is read in the poll after C, when no character is left to hold back, so it is used up
// and the flag stays clear.
TEST_F(OutputTest, ConsoleAbortKeyOnTheLastCharacterHasNoEffect) {
  Con().WaitFor("ABC").Key(0x03);
  Print("ABC");
  EXPECT_FALSE(OutputAbortFlag);
  EXPECT_TRUE(Con().Done());
  EXPECT_EQ(ConsoleOut(), "ABC");
}

TEST_F(OutputTest, OrdinaryConsoleKeyIsConsumedWithoutEffect) {
  Con().Key('z');
  Print("ABC");
  EXPECT_TRUE(Con().Done());
  EXPECT_FALSE(OutputAbortFlag);
  EXPECT_EQ(ConsoleOut(), "ABC");
}

TEST_F(OutputTest, ColourCodesWithoutAnsiVanishAndLeaveTheConsoleColour) {
  // A colour other than the usual white, so that a change made by the codes would show.
  TextColor(7);
  PrintLn("\x8c" "Red\x8f" "White");
  EXPECT_EQ(LineOut(), "RedWhite\n\r");
  EXPECT_EQ(ConsoleOut(), "RedWhite\r\n");
  EXPECT_EQ(ConsoleColor(), 7);
}

TEST_F(OutputTest, ColourCodesWithAnsiSelectConsoleColourAndSendTheSequence) {
  AnsiFlag = true;
  std::string text, expected;
  for (int n = 0; n < 16; ++n) {
    // The low four bits carry the colour: 0x8A selects 10, and the letter after it must follow
    // that colour's sequence.
    text += char(0x80 + n);
    text += char('a' + n);
    expected += AnsiColor(n) + char('a' + n);
  }
  Print(PString(text));
  EXPECT_EQ(LineOut(), expected);
  EXPECT_EQ(ConsoleOut(), "abcdefghijklmnop");
  EXPECT_EQ(ConsoleColor(), 15);
}

// PC colours have blue as 1 and red as 4, ANSI has them the other way round, so SetColor(1) sends
// 34 and SetColor(4) sends 31. Colours from 8 up send the same digit with a leading 1 for bright.
TEST_F(OutputTest, AnsiTableOrdersBlueAndRedTheAnsiWay) {
  AnsiFlag = true;
  SetColor(1);
  SetColor(4);
  SetColor(9);
  SetColor(12);
  EXPECT_EQ(LineOut(), "\x1b[0;34m\x1b[0;31m\x1b[1;34m\x1b[1;31m");
  EXPECT_EQ(ConsoleColor(), 12);
}

TEST_F(OutputTest, AnsiInLocalModeChangesTheConsoleOnly) {
  AnsiFlag = true;
  LocalMode = true;
  PrintLn("\x8e" "Yellow");
  EXPECT_EQ(ConsoleColor(), 14);
  EXPECT_EQ(ConsoleOut(), "Yellow\r\n");
  EXPECT_EQ(LineOut(), "");
}

TEST_F(OutputTest, LocalModeSendsNothingAndIgnoresTheCarrier) {
  LocalMode = true;
  Wire().SetDcd(false);
  const PString text(std::string(255, 'L'));
  const int64_t start = PcNowUs();
  PrintLn(text);
  // Output at console speed: writing never waits for the clock.
  EXPECT_EQ(PcNowUs(), start);
  EXPECT_FALSE(HangUpFlag);
  EXPECT_EQ(ConsoleOut(), text.Str() + "\r\n");
  EXPECT_EQ(LineOut(), "");
}

TEST_F(OutputTest, CarrierLossMidTextDisconnects) {
  int sent = 0;
  Wire().OnSent([&](uint8_t) {
    // The third byte is the first 'l'. It still reaches the console, and the loss is noticed
    // before the next character.
    if (++sent == 3) Wire().SetDcd(false);
  });
  PrintLn("Hello");
  EXPECT_TRUE(HangUpFlag);
  const std::string console = ConsoleOut();
  EXPECT_EQ(console, "Hel" + kDisconnectLines);
  // No line end after the hang-up; the modem is reset on the reopened port.
  EXPECT_EQ(LineOut(), "HelATM1H0S0=0E0\r");
  EXPECT_EQ(Wire().DtrDrops(), 1);
}

TEST_F(OutputTest, CarrierLossInAColourSequenceMidTextDisconnectsOnce) {
  AnsiFlag = true;
  int sent = 0;
  Wire().OnSent([&](uint8_t) {
    // H and i are bytes 1 and 2, the escape is 3 and the bracket 4. The sequence is still sent to
    // its end before the carrier is checked, hence the whole AnsiColor(10) in the expected line.
    if (++sent == 4) Wire().SetDcd(false);  // inside the sequence after "Hi"
  });
  Print("Hi" "\x8a" "there");
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(ConsoleOut(), "Hi" + kDisconnectLines);
  EXPECT_EQ(LineOut(), "Hi" + AnsiColor(10) + "ATM1H0S0=0E0\r");
  EXPECT_EQ(Wire().DtrDrops(), 1);
}

TEST_F(OutputTest, PrintAfterHangUpWritesNothing) {
  HangUpFlag = true;
  PrintLn("late");
  Print("late");
  EXPECT_EQ(LineOut(), "");
  EXPECT_EQ(ConsoleOut(), "");
}

// Codes at the head of a text are handled before HangUpFlag is looked at, so the colour goes out
// while the 'x' does not.
TEST_F(OutputTest, ColourCodesBeforeTheFirstCharacterStillReachSetColorAfterHangUp) {
  AnsiFlag = true;
  HangUpFlag = true;
  Print("\x8a" "x");
  EXPECT_EQ(ConsoleColor(), 10);
  EXPECT_EQ(LineOut(), AnsiColor(10));
  EXPECT_EQ(ConsoleOut(), "");
}

// The sequence goes out first and the carrier is checked after it, so SetColor alone can end a
// call.
TEST_F(OutputTest, SetColorFindsTheLostCarrier) {
  AnsiFlag = true;
  Wire().SetDcd(false);
  SetColor(3);
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(LineOut(), AnsiColor(3) + "ATM1H0S0=0E0\r");
}

TEST_F(OutputTest, DisconnectHangsUpReopensAndResetsTheModem) {
  struct Case {
    bool local;
    uint8_t speaker;
    int speed;
    const char* command;
  };
  // SpeakerOn becomes the digit after M in the reset command. The second case starts in local mode
  // to show that Disconnect clears it and still resets the modem.
  for (const Case& c : {Case{false, 1, 2400, "ATM1H0S0=0E0\r"}, Case{true, 0, 1200, "ATM0H0S0=0E0\r"}}) {
    SCOPED_TRACE(c.command);
    HangUpFlag = false;
    LocalMode = c.local;
    Config.SpeakerOn = c.speaker;
    Config.DefaultSpeed = c.speed;
    TextColor(4);
    // The count of drops runs on through the loop, so each case compares with its own start.
    const int drops = Wire().DtrDrops();
    const int64_t start = PcNowUs();
    Disconnect();
    // Hanging up takes at least 1,000,000 microseconds, one second, on the PC clock.
    EXPECT_GE(PcNowUs() - start, 1000 * 1000);
    EXPECT_EQ(Wire().DtrDrops(), drops + 1);
    EXPECT_TRUE(Wire().Dtr());
    EXPECT_TRUE(PortOpen);
    EXPECT_EQ(LineSpeed, c.speed);
    EXPECT_FALSE(LocalMode);
    EXPECT_TRUE(HangUpFlag);
    EXPECT_EQ(ConsoleColor(), 15);
    EXPECT_EQ(ConsoleOut(), kDisconnectLines);
    EXPECT_EQ(LineOut(), c.command);
  }
}

}  // namespace
