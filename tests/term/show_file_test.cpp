/*
 * Writes small files, shows them with ShowFile and compares what the caller and the console
 * received. A listing opens in light cyan, sends each line through the normal output path with the
 * caller's line end, and pauses for a key after every 23 lines. Because lines are printed like
 * other text, waiting caller bytes can abort them, while a key at the pause is read as input. The
 * tests also check the console colour left behind, which depends on how the listing ended.
 */
#include "term/show_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/call_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

// The prompt ends by selecting colour 11 again, so a page after the pause starts in light cyan.
const std::string kPromptAnsi =
    AnsiColor(12) + "<" + AnsiColor(9) + "PRESS ANY KEY TO CONTINUE" + AnsiColor(12) + ">" + AnsiColor(11);

// The line end is a parameter because the same lines are needed as file or console text with
// "\r\n" and as caller text with "\n\r".
std::string Lines(int from, int to, const char* end) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + end;
  return s;
}

class ShowFileTest : public CallFixture {
 protected:
  void SetUp() override {
    CallFixture::SetUp();
    // With colour on, LineOut shows each colour change in its place; a test that wants plain
    // output turns it off again.
    AnsiFlag = true;
  }
};

TEST_F(ShowFileTest, LinesGoOutWithTheCallersLineEnd) {
  WriteFileBytes("BULLETIN.QFD", "One\r\n\x8a" "Two\r\nThree");
  ShowFile("BULLETIN.QFD");
  EXPECT_EQ(LineOut(), AnsiColor(11) + "One\n\r" + AnsiColor(10) + "Two\n\rThree\n\r");
  EXPECT_EQ(ConsoleOut(), "One\r\nTwo\r\nThree\r\n");
  EXPECT_EQ(ConsoleColor(), 10);  // the colour the file left
}

TEST_F(ShowFileTest, EmptyFileShowsNothingAndLeavesLightCyan) {
  WriteFileBytes("WELCOME.QFD", "");
  ShowFile("WELCOME.QFD");
  EXPECT_EQ(LineOut(), AnsiColor(11));
  EXPECT_EQ(ConsoleColor(), 11);
}

TEST_F(ShowFileTest, MissingFileOrDirectoryGivesTheErrorLine) {
  // A directory with the wanted name must count as a missing file.
  mkdir("BULLETIN.QFD", 0755);
  for (const char* name : {"NOPE.QFD", "BULLETIN.QFD", "nope.qfd"}) {
    SCOPED_TRACE(name);
    ShowFile(name);
    EXPECT_EQ(LineOut(), AnsiColor(11) + AnsiColor(9) + "ERROR: File " + name + " is non-existant." + AnsiColor(15) +
                             "\n\r" + AnsiColor(15));
    EXPECT_EQ(ConsoleOut(), std::string("ERROR: File ") + name + " is non-existant.\r\n");
    EXPECT_EQ(ConsoleColor(), 15);
  }
}

TEST_F(ShowFileTest, PagesOfTwentyThreeLines) {
  struct Case {
    int lines;
    std::string after;  // what follows the first page and its prompt
    int color;
  };
  const Case cases[] = {
      {23, "\n\r" + AnsiColor(15), 15},                  // the file ends right after the pause
      {24, "\n\rLine 24\n\r", 11},                       // no second prompt
      {47, "\n\r" + Lines(24, 46, "\n\r") + kPromptAnsi + "\n\rLine 47\n\r", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFileBytes("TOPTEN.TXT", Lines(1, c.lines, "\r\n"));
    CallerTypes("kk", 100);  // a key at each pause
    ShowFile("TOPTEN.TXT");
    EXPECT_EQ(LineOut(), AnsiColor(11) + Lines(1, 23, "\n\r") + kPromptAnsi + c.after);
    EXPECT_EQ(ConsoleColor(), c.color);
    // The shorter files use up one key only; the second 'k' would otherwise reach the next case.
    Wire().DropPending();
  }
}

// The 45 characters past 255 are dropped, not wrapped. A line feed without a return stays inside
// its line, and Ctrl-Z ends the file even in mid-line, with "half" still shown.
TEST_F(ShowFileTest, LongLinesAreCutAndCtrlZEndsTheFile) {
  const std::string longLine(300, 'x');
  WriteFileBytes("QFMESG.DAT", longLine + "\r\nnext\nsame line\r\nhalf\x1a" "gone\r\nnever\r\n");
  ShowFile("QFMESG.DAT");
  EXPECT_EQ(LineOut(), AnsiColor(11) + longLine.substr(0, 255) + "\n\rnext\nsame line\n\rhalf\n\r");
}

TEST_F(ShowFileTest, CallerAbortStopsTheListingAndClearsTheFlag) {
  WriteFileBytes("COMMENTS.QFD", "\x8d" "One\r\nTwo\r\nThree\r\nFour\r\n");
  CallerTypes("ab ");  // taken by the Prints of lines 1, 2 and 3
  Settle();
  ShowFile("COMMENTS.QFD");
  // ShowFile uses up the abort itself, so its caller cannot tell a stopped listing by this flag.
  EXPECT_FALSE(OutputAbortFlag);
  EXPECT_EQ(ConsoleOut(), "One\r\nTwo\r\n\r\n");  // line 3's line end only
  EXPECT_EQ(ConsoleColor(), 13);
}

// The blank arrives at the pause, where it is read as a key; taken by a Print it would have ended
// the listing.
TEST_F(ShowFileTest, AnyKeyAtThePromptGoesOnEvenAnAbortKey) {
  WriteFileBytes("TOPTEN.TXT", Lines(1, 25, "\r\n"));
  CallerTypes(" ", 100);
  ShowFile("TOPTEN.TXT");
  EXPECT_EQ(LineOut(), AnsiColor(11) + Lines(1, 23, "\n\r") + kPromptAnsi + "\n\r" + Lines(24, 25, "\n\r"));
}

TEST_F(ShowFileTest, HangUpWhileShowingStopsAfterTheLineAndLeavesWhite) {
  AnsiFlag = false;
  WriteFileBytes("BULLETIN.QFD", Lines(1, 5, "\r\n"));
  Wire().OnSent([&](uint8_t b) {
    if (b == '2') Wire().SetDcd(false);
  });
  // Without ANSI the colour codes leave the console alone, so a colour other than white is set by
  // hand; the 15 at the end then comes from the hang-up.
  TextColor(11);
  ShowFile("BULLETIN.QFD");
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(ConsoleOut(), "Line 1\r\nLine 2\r\n\xfe User disconnected\r\n\xfe Ready for calls\r\n");
  EXPECT_EQ(ConsoleColor(), 15);
}

TEST_F(ShowFileTest, HangUpAtThePromptShowsNothingMore) {
  WriteFileBytes("BULLETIN.QFD", Lines(1, 30, "\r\n"));
  CarrierDropsAt(50);
  ShowFile("BULLETIN.QFD");
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(ConsoleColor(), 15);
  const std::string console = ConsoleOut();
  // The first \xfe begins the disconnect lines, so the part before it is all that the listing
  // showed.
  EXPECT_EQ(console.substr(0, console.find('\xfe')), Lines(1, 23, "\r\n") + "<PRESS ANY KEY TO CONTINUE>");
  EXPECT_EQ(console.find("Line 24"), std::string::npos);
}

}  // namespace
