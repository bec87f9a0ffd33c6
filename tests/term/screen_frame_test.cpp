// The console frame: status line, key-help line, the window between them.
#include "term/screen_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "screen/video.h"
#include "support/script_console.h"

namespace {

const std::string kTitle = "Quasarfall Bulletin Board System v.1.00C Beta";

class ScreenFrameTest : public ::testing::Test {
 protected:
  // Sets up only clock, screen and console, as the frame needs no call or serial line. The member
  // con is constructed before this runs.
  void SetUp() override {
    PcUseVirtualClock(0);
    VideoReset();
    InitVideo();
    ConInit();
  }
  ScriptConsole con;
};

// Checks all 80 cells, with rows and columns counted from 1.
bool RowAttrIs(int row, uint8_t attr) {
  for (int c = 1; c <= 80; ++c)
    if (ScriptConsole::Attr(row, c) != attr) return false;
  return true;
}

// The title has 45 characters: 17 blanks before it and 18 after fill the row. The line is drawn
// without passing through the console, so the cursor stays in column 4 behind "abc" and the
// transcript holds nothing else.
TEST_F(ScreenFrameTest, StatusLine) {
  ConWrite("abc");
  ShowStatusLine();
  EXPECT_EQ(con.Row(1), std::string(17, ' ') + kTitle + std::string(18, ' '));
  EXPECT_EQ(con.Row(1).find(kTitle), 17u);  // columns 18 to 62
  EXPECT_TRUE(RowAttrIs(1, 0x1F));
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(con.Transcript(), "abc");
}

// Shown after every line: a row already on screen is left alone (the
// renderer sees no write), one changed since is put back whole.
TEST_F(ScreenFrameTest, StatusLineStoredOnlyWhenTheRowDiffers) {
  ShowStatusLine();
  const std::string shown = con.Row(1);
  uint64_t writes = VideoWriteCount();
  ShowStatusLine();
  EXPECT_EQ(VideoWriteCount(), writes);
  ScreenWrite("x", 1, 30, 0x4E);
  // Here only the character differs, not the colour, and it is in the last column, so the
  // comparison has to reach the end of the row.
  ScreenWrite("y", 1, 80, 0x1F);
  ShowStatusLine();
  EXPECT_EQ(con.Row(1), shown);
  EXPECT_TRUE(RowAttrIs(1, 0x1F));
  // The two ScreenWrite calls above count as writes too; only a total beyond them shows that the
  // row was stored again.
  EXPECT_GT(VideoWriteCount(), writes + 2);
}

TEST_F(ScreenFrameTest, KeyHelpLine) {
  ShowKeyHelp();
  EXPECT_EQ(con.Row(25),
            "F1-Exit BBS \xb3 F2-This menu \xb3 F3-Local logon \xb3 F4-Chat \xb3"
            " F5-Emergency Log-Off    ");
  EXPECT_TRUE(RowAttrIs(25, 0x1F));
}

TEST_F(ScreenFrameTest, ResetScreenKeepsKeyHelp) {
  // Fills every row, so that a cell ResetScreen fails to clear stands out. The key help must be
  // drawn after this, or it would be overwritten.
  for (int r = 1; r <= 25; ++r) ScreenWrite(PString(std::string(80, 'x')), r, 1, 0x4E);
  ShowKeyHelp();
  std::string help = con.Row(25);
  ResetScreen();
  EXPECT_EQ(con.Row(1).find(kTitle), 17u);
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(con.Row(r), std::string(80, ' ')) << r;
    EXPECT_TRUE(RowAttrIs(r, 0x07)) << r;
  }
  EXPECT_EQ(con.Row(25), help);
  EXPECT_EQ(TextAttr(), 0x0F);
  // The window is rows 2 to 24: the next text lands on row 2 and scrolling
  // stays between the two lines.
  for (int i = 0; i < 30; ++i) ConWriteLn("text");
  // Thirty lines overfill the 23 rows of the window, so this row has been scrolled.
  EXPECT_EQ(con.RowText(2), "text");
  EXPECT_EQ(con.Attr(2, 1), 0x0F);
  EXPECT_EQ(con.Row(1).find(kTitle), 17u);
  EXPECT_EQ(con.Row(25), help);
}

// The background keeps only its low three bits: 9 becomes 1, 15 becomes 7 and 8 becomes 0. So (14,
// 15) gives 7 * 16 + 14 = 0x7E.
TEST_F(ScreenFrameTest, MakeAttr) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  } cases[] = {{15, 9, 0x1F}, {15, 1, 0x1F}, {7, 0, 0x07}, {0, 7, 0x70}, {14, 15, 0x7E}, {15, 8, 0x0F}};
  for (const Case& c : cases) EXPECT_EQ(MakeAttr(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
}

// The column is 40 less half the length, rounded down: 40 - 22 = 18 for the title. RepeatChar
// gives one character fewer than its count, so passing it that column yields just the blanks in
// front of the text; a count of 1 or less gives none.
TEST_F(ScreenFrameTest, CenterColumnAndRepeatChar) {
  EXPECT_EQ(CenterColumn(PString(kTitle)), 18);
  EXPECT_EQ(CenterColumn(PString(std::string(80, 'a'))), 0);
  EXPECT_EQ(CenterColumn(PString(std::string(79, 'a'))), 1);
  EXPECT_EQ(CenterColumn(PString()), 40);
  EXPECT_EQ(RepeatChar(' ', 18), std::string(17, ' '));
  EXPECT_EQ(RepeatChar('-', 2), "-");
  for (int n : {1, 0, -5}) EXPECT_TRUE(RepeatChar(' ', n).Empty()) << n;
  EXPECT_EQ(RepeatChar(' ', CenterColumn(PString("ab"))).Length(), 38);
}

}  // namespace
