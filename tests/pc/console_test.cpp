// The console window: cursor, scrolling, control characters, colours, key
// queue, line and number input.
#include "pc/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/exitproc.h"
#include "support/script_console.h"

namespace {

// Drives the console window through its calls and checks the outcome on a scripted console: the
// cells on the screen, the transcript, and the counts of bells, suspends and shutdowns. Scripts
// queue their keys before the code that reads them runs. Setup starts each test with a fresh
// clock, screen and window. A read whose key never comes ends up in this handler after 60 s of
// virtual time, and the throw fails that test instead of letting it hang.
[[noreturn]] void Stuck() { throw std::runtime_error("the console waited for a key that never came"); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    PcSetStuckLimitUs(60'000'000, Stuck);
    VideoReset();
    ConInit();
  }
  // The limit is set outside the fixture and would outlast it, so it is taken off again.
  void TearDown() override { PcSetStuckLimitUs(0, nullptr); }
  // Constructed before SetUp runs, so the scripted console already exists when ConInit is called.
  ScriptConsole con;
};

TEST_F(ConsoleTest, WritesAtCursorWithTextAttribute) {
  TextColor(14);
  ConWrite("Hi");
  EXPECT_EQ(con.Char(1, 1), 'H');
  EXPECT_EQ(con.Char(1, 2), 'i');
  EXPECT_EQ(con.Attr(1, 1), 0x0E);
  EXPECT_EQ(WhereX(), 3);
  // The cursor is where the BIOS keeps it.
  EXPECT_EQ(MemW(0x40, 0x50), 0x0002);
  Registers r;
  r.ax = 0x0300;
  Intr(0x10, r);
  // DH is the row and DL the column, both counted from 0, so column 2 here is WhereX 3.
  EXPECT_EQ(r.dx, 0x0002);
}

TEST_F(ConsoleTest, TextColorKeepsBackground) {
  TextColor(15);
  EXPECT_EQ(TextAttr(), 0x0F);
  TextColor(3);
  EXPECT_EQ(TextAttr(), 0x03);
  TextColor(0x1F);  // only the foreground bits (and blink) are taken
  EXPECT_EQ(TextAttr(), 0x0F);
}

TEST_F(ConsoleTest, ControlCharacters) {
  // The window begins on screen row 2. RowText counts screen rows, while WhereX and WhereY count
  // from the window's corner.
  Window(1, 2, 80, 24);
  ConWrite("abc\b\bX");
  EXPECT_EQ(con.RowText(2), "aXc");  // backspace moves, erases nothing
  ConWrite("\rZ");
  EXPECT_EQ(con.RowText(2), "ZXc");
  ConWrite("\nQ");  // line feed keeps the column
  EXPECT_EQ(con.RowText(3), " Q");
  ConWrite("\r\b\b");  // not past the window's left edge
  EXPECT_EQ(WhereX(), 1);
  ConWrite('\a');
  EXPECT_EQ(con.Bells(), 1);
  EXPECT_EQ(con.RowText(3), " Q");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(con.Transcript(), "abc\b\bX\rZ\nQ\r\b\b\a");
}

TEST_F(ConsoleTest, OtherBytesAreShownAsGlyphs) {
  // The length is given because the text starts with a NUL, which would otherwise make it empty.
  ConWrite(std::string_view("\x00\x1a\xfe", 3));
  EXPECT_EQ(con.Char(1, 1), 0x00);
  EXPECT_EQ(con.Char(1, 2), 0x1A);
  EXPECT_EQ(con.Char(1, 3), 0xFE);
  EXPECT_EQ(WhereX(), 4);
}

TEST_F(ConsoleTest, WindowScrollsOnlyItsRows) {
  SetMemW(0xB800, 0, 0x1F41);            // row 1: 'A'
  // A cell takes two bytes, character low and attribute high, so a row is 160 bytes and row 25
  // starts at 3840.
  SetMemW(0xB800, 24 * 160, 0x1F42);     // row 25: 'B'
  Window(1, 2, 80, 24);
  TextColor(2);
  for (int i = 1; i <= 23; ++i) {
    ConWrite(PString("line " + std::to_string(i)));
    if (i < 23) ConWriteLn();
  }
  EXPECT_EQ(con.RowText(2), "line 1");
  EXPECT_EQ(con.RowText(24), "line 23");
  ConWriteLn();
  ConWrite("last");
  EXPECT_EQ(con.RowText(2), "line 2");
  EXPECT_EQ(con.RowText(23), "line 23");
  EXPECT_EQ(con.RowText(24), "last");
  EXPECT_EQ(WhereY(), 23);
  // The new bottom line is blank in the current attribute.
  EXPECT_EQ(con.Char(24, 80), ' ');
  EXPECT_EQ(con.Attr(24, 80), 0x02);
  // Rows outside the window stay.
  EXPECT_EQ(con.Char(1, 1), 'A');
  EXPECT_EQ(con.Char(25, 1), 'B');
}

TEST_F(ConsoleTest, WrapsAtWindowRightEdge) {
  Window(11, 5, 20, 6);
  // The window is 10 wide and 2 high. Digits fill its first row and a to j its second, so K needs
  // a third row and scrolls the digits out.
  ConWrite("0123456789abcdefghijKL");
  // The second wrap scrolled the two-row window.
  EXPECT_EQ(con.Row(5).substr(10, 10), "abcdefghij");
  EXPECT_EQ(con.Row(6).substr(10, 10), "KL        ");
  EXPECT_EQ(con.Row(4).substr(10, 10), std::string(10, ' '));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ConsoleTest, ClrScrAndGotoXYStayInWindow) {
  ConWrite("keep");
  Window(1, 2, 80, 24);
  TextColor(4);
  ConWrite("gone");
  ClrScr();
  EXPECT_EQ(con.RowText(1), "keep");
  EXPECT_EQ(con.RowText(2), "");
  EXPECT_EQ(con.Attr(24, 80), 0x04);
  EXPECT_EQ(con.Attr(25, 1), 0x07);
  GotoXY(5, 3);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
  GotoXY(81, 1);  // outside: ignored
  // Rows 2 to 24 make 23 window rows, so row 24 is already outside.
  GotoXY(1, 24);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
  Window(0, 1, 80, 25);  // invalid window: ignored
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(ConsoleTest, KeysQueueInOrderWithExtendedKeys) {
  EXPECT_FALSE(KeyPressed());
  con.Key('x').FunctionKey(2).Key(13);
  EXPECT_EQ(ReadKey(), 'x');
  // A function key takes two reads: a 0, then its scan code, 3Ch for F2.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x3C);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 13);
  EXPECT_FALSE(KeyPressed());
  EXPECT_TRUE(con.Done());
}

TEST_F(ConsoleTest, ScriptWaitsForPrompt) {
  con.WaitFor("password: ").Line("ok");
  EXPECT_FALSE(KeyPressed());
  ConWrite("Enter your password: ");
  EXPECT_EQ(ConReadLine(), "ok");
}

TEST_F(ConsoleTest, ReadLineEditsAndEchoes) {
  // The arrow key and Esc must leave no trace. Both bytes of the arrow have to be swallowed, since
  // 48h alone would read as the letter H.
  con.Type("ab").Key(8).Type("c").Extended(0x48).Key(27).Enter();
  EXPECT_EQ(ConReadLine(), "ac");
  EXPECT_EQ(con.Transcript(), "ab\b \bc\r\n");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ConsoleTest, ReadLineMaskedEchoesAsterisks) {
  // The third backspace finds the line empty and echoes nothing, so three keys give two erasures.
  con.Type("se").Key(8).Key(8).Key(8).Type("pw").Enter();
  EXPECT_EQ(ConReadLine(255, true), "pw");
  EXPECT_EQ(con.Transcript(), "**\b \b\b \b**\r\n");
  EXPECT_EQ(con.RowText(1), "**");
}

TEST_F(ConsoleTest, ReadLineStopsAtMaxLength) {
  // The keys past the limit are consumed without an echo, and Enter still ends the line.
  con.Line("abcdef");
  EXPECT_EQ(ConReadLine(3), "abc");
  EXPECT_EQ(con.Transcript(), "abc\r\n");
}

TEST_F(ConsoleTest, ReadNumber) {
  // Blanks may come first and text may follow the digits, but a sign must touch its number. A
  // value too large is held at LONG_MAX and still counts as read.
  struct Case {
    const char* line;
    bool ok;
    long value;
  } cases[] = {
      {"42", true, 42},          {"  7 apples", true, 7},
      {"-15", true, -15},        {"+3", true, 3},
      {"\t12", true, 12},        {"2400", true, 2400},
      {"abc", false, 0},         {"", false, 0},
      {"- 5", false, 0},         {"x1", false, 0},
      {"99999999999999999999999", true, LONG_MAX},
  };
  for (const Case& c : cases) {
    con.Line(c.line);
    // No case expects -999, so a success that left the number unset would show.
    long n = -999;
    EXPECT_EQ(ConReadNumber(n), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.line;
    }
  }
}

TEST_F(ConsoleTest, SuspendResumeAndShutdownReachBackend) {
  ConSuspend();
  ConResume();
  EXPECT_EQ(con.Suspends(), 1);
  EXPECT_EQ(con.Resumes(), 1);
  SetHaltThrows(true);
  // With the exit chain empty, the shutdown counted below cannot depend on an exit procedure.
  ExitProc = nullptr;
  EXPECT_THROW(Halt(2), PcHalted);
  EXPECT_EQ(con.Shutdowns(), 1);
}

}  // namespace
