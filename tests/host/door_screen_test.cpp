// The door screen: a door's ANSI output as console cells, and the board's
// screen back afterwards.
#include "host/door_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/video.h"

namespace {

// Cells are read straight from the emulated text memory, so the tests see what was really drawn
// and not what the door screen reports about itself.
uint8_t* Screen() { return VideoMemory(VideoTextSegment()); }
// Character and attribute at 1-based screen row and column.
uint8_t Ch(int row, int col) { return Screen()[((row - 1) * 80 + col - 1) * 2]; }
// A cell is two bytes, character then attribute, 80 cells to a row. Row 2, column 1 is cell 80:
// its character is at offset 160, its attribute at 161.
uint8_t Attr(int row, int col) { return Screen()[((row - 1) * 80 + col - 1) * 2 + 1]; }
std::string RowText(int row, int from, int count) {
  std::string s;
  for (int c = from; c < from + count; ++c) s.push_back(char(Ch(row, c)));
  return s;
}

void Feed(const std::string& bytes) {
  DoorScreenFeed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class DoorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoReset();
    ConInit();
  }
  // The door screen's state outlives a test, and some tests leave it begun. Ending it here keeps a
  // saved screen from reaching the next test; where the test has already ended it, the second end
  // changes nothing.
  void TearDown() override { DoorScreenEnd(); }
};

struct CellCase {
  const char* what;
  std::string bytes;
  // Row 1 is the status line, so a door's own row 5 is looked for at row 6.
  int row, col;  // 1-based screen position of the cell looked at
  uint8_t ch, attr;
};

TEST_F(DoorScreenTest, AnsiSequencesBecomeThePcCells) {
  // ANSI numbers colours with red as 1 and blue as 4, the PC the other way round. In "33;44"
  // yellow 3 becomes 6 and blue 4 becomes 1, which gives the attribute 16h.
  const std::vector<CellCase> cases = {
      {"plain text on the first door row", "A", 2, 1, 'A', 0x07},
      {"bold red is light red", "\x1b[1;31mR", 2, 1, 'R', 0x0C},
      {"ANSI yellow is the PC's brown, on blue", "\x1b[33;44mY", 2, 1, 'Y', 0x16},
      {"cyan and magenta swap places in the PC order", "\x1b[36mc\x1b[35mm", 2, 2, 'm', 0x05},
      {"bold default is bright white", "\x1b[1mW", 2, 1, 'W', 0x0F},
      {"reverse video", "\x1b[7mV", 2, 1, 'V', 0x70},
      {"blink sets the attribute's top bit", "\x1b[5;32mB", 2, 1, 'B', 0x82},
      {"bright foreground by number", "\x1b[93mH", 2, 1, 'H', 0x0E},
      {"reset goes back to grey on black", "\x1b[1;31m\x1b[0mN", 2, 1, 'N', 0x07},
      {"cursor position is 1-based within the door's rows", "\x1b[5;10HX", 6, 10, 'X', 0x07},
      {"cursor left overwrites", "abc\x1b[2DX", 2, 2, 'X', 0x07},
      {"CR LF starts the next row", "one\r\ntwo", 3, 1, 't', 0x07},
      {"clear screen homes the cursor", "junk\x1b[2JZ", 2, 1, 'Z', 0x07},
      {"clear screen leaves blanks", "junk\x1b[2JZ", 2, 2, ' ', 0x07},
      {"PC box drawing bytes stay themselves", "\xc4\xcd\xb3", 2, 2, 0xCD, 0x07},
      {"PC letters in the C1 range are not controls", "\x9b" "5mX", 2, 1, 0x9B, 0x07},
      {"256-colour red comes out red", "\x1b[38;5;196mr", 2, 1, 'r', 0x0C},
      {"true-colour blue background is blue", "\x1b[48;2;0;0;160mb", 2, 1, 'b', 0x17},
  };
  for (const CellCase& c : cases) {
    // No end comes between the cases, so each begin has to clear the rows, the cursor and the
    // colours. If reverse video stayed on, the blink case after it could not give 82h.
    DoorScreenBegin("status");
    Feed(c.bytes);
    EXPECT_EQ(Ch(c.row, c.col), c.ch) << c.what;
    EXPECT_EQ(Attr(c.row, c.col), c.attr) << c.what;
  }
}

TEST_F(DoorScreenTest, CursorFollowsTheDoorAndTextScrollsWithinItsRows) {
  DoorScreenBegin("QF2.EXE for JOHN SMITH");
  Feed("\x1b[12;40H");
  int row, col;
  ConCursorPos(row, col);
  EXPECT_EQ(row, 12);  // 0-based screen row: door row 11 below the status line
  EXPECT_EQ(col, 39);

  Feed("\x1b[2J");
  for (int i = 1; i <= 30; ++i) Feed("line " + std::to_string(i) + "\r\n");
  // 30 lines and the empty one after them in 24 rows: line 8 is at the top.
  EXPECT_EQ(RowText(2, 1, 7), "line 8 ");
  EXPECT_EQ(RowText(24, 1, 7), "line 30");
  EXPECT_EQ(RowText(25, 1, 7), "       ");
  // The status line stays put.
  EXPECT_EQ(RowText(1, 30, 22), "QF2.EXE for JOHN SMITH");
}

TEST_F(DoorScreenTest, StatusLineIsCentredAndCanChange) {
  DoorScreenBegin("QF2.EXE for JOHN SMITH, 0 min");
  DoorScreenStatus("QF2.EXE for JOHN SMITH, 3 min");
  const std::string text = "QF2.EXE for JOHN SMITH, 3 min";
  // The text has 29 characters, so (80 - 29) / 2 is 25 and it starts at column 26; the odd blank
  // falls on the right.
  int left = 1 + (80 - int(text.size())) / 2;
  EXPECT_EQ(RowText(1, left, int(text.size())), text);
  EXPECT_EQ(Ch(1, 1), ' ');
  // Column 1 holds no text, so this shows that the bar's colour covers the blanks too.
  EXPECT_EQ(Attr(1, 1), 0x1F);
  EXPECT_EQ(Attr(1, left), 0x1F);
}

TEST_F(DoorScreenTest, BoardScreenAndCursorComeBackAfterTheEnd) {
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    ConWrite("board row " + std::to_string(row));
  }
  // Set after the rows are written, as writing moves the cursor. These coordinates count from 0,
  // unlike those of GotoXY.
  ConSetCursorPos(7, 33);
  std::vector<uint8_t> before(Screen(), Screen() + 4000);

  DoorScreenBegin("door");
  Feed("\x1b[2J\x1b[1;44mdoor text everywhere\r\n\x1b[24;1Hbottom");
  // If this begin saved the screen again, the end would bring back the door's text instead of the
  // board's rows.
  DoorScreenBegin("door again");  // a second begin keeps the board's screen
  Feed("more");
  // Without this check the comparison after the end would also pass if the door had drawn nothing.
  ASSERT_NE(std::memcmp(before.data(), Screen(), before.size()), 0);
  DoorScreenEnd();

  EXPECT_EQ(std::memcmp(before.data(), Screen(), before.size()), 0);
  int row, col;
  ConCursorPos(row, col);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 33);
  EXPECT_FALSE(DoorScreenActive());

  // Without a Begin, feeding and ending change nothing.
  Feed("\x1b[2Jstray");
  DoorScreenEnd();
  EXPECT_EQ(std::memcmp(before.data(), Screen(), before.size()), 0);
}

}  // namespace
