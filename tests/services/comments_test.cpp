// Comments to the SysOp: entering, listing and erasing COMMENTS.QFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/globals.h"
#include "services/comments.h"
#include "services/sysop_menu.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/date_time.h"
#include "term/output.h"

namespace {

// The caller is a local user, John Smith. before_ holds the comment file as it was before the
// test, so that Added can tell new lines from old ones.
class CommentsTest : public CallerTest {
 protected:
  void SetUp() override {
    CallerTest::SetUp();
    CurrentUser = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false);
    LocalCall();
    before_ = FileLines("COMMENTS.QFD");
  }
  // Built from the clock when the check runs, so it matches only while the displayed time is still
  // the one EnterComment wrote.
  std::string Header() const { return "JOHN SMITH - " + DateText().Str() + " - " + TimeText().Str(); }
  // The lines this test added to COMMENTS.QFD.
  std::vector<std::string> Added() const {
    std::vector<std::string> now = FileLines("COMMENTS.QFD");
    // Needs a file that has only grown since SetUp. After an erase the start would lie past the
    // end, so the erase test reads the whole file instead.
    return std::vector<std::string>(now.begin() + long(before_.size()), now.end());
  }
  // Queues one reply for each ":>" prompt and must come before EnterComment. The last line has to
  // be empty, or become empty, to end the entry.
  void Comment(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) con.WaitFor(":>").Line(l);
  }

  std::vector<std::string> before_;
};

TEST_F(CommentsTest, TwoLinesAppendFiveLines) {
  Comment({"The reactor hums.", "Please fix the warp gate.", ""});
  EnterComment();
  EXPECT_EQ(Added(), (std::vector<std::string>{Header(), "", "The reactor hums.", "Please fix the warp gate.", ""}));
  EXPECT_EQ(FileLines("COMMENTS.QFD")[1], "Congratulations SysOp! You now have a Quasarfall game going!");
  // The ruler is 77 columns wide, two bars and 75 dashes, and its first bar stands above the first
  // character typed after ":>". It thus marks exactly the 77 characters a line may keep.
  std::string intro = "Comment to SysOp:\r\nPress [RETURN] on a new line to end comment.\r\n"
                      "LONG LINES WILL BE TRUNCATED! THERE IS NO WORD WRAP!\r\n  |" +
                      std::string(75, '-') + "|\r\n:>";
  EXPECT_EQ(con.Transcript().substr(0, intro.size()), intro);
  EXPECT_NE(con.Transcript().find(":>\r\n\r\nThank you for the comment!\r\n\r\n"), std::string::npos);
}

TEST_F(CommentsTest, EnterAtOnceGivesTheHeaderAndTwoEmptyLines) {
  Comment({""});
  EnterComment();
  EXPECT_EQ(Added(), (std::vector<std::string>{Header(), "", ""}));
}

TEST_F(CommentsTest, LongLinesAreCutAndEofBytesDropped) {
  // The literal is split because 'd' is a hex digit and would otherwise become part of the \x1a
  // escape.
  Comment({std::string(90, 'a'), "warp\x1a" "drive", "\x1a"});
  EnterComment();
  // A line of nothing but ^Z is an empty line, and so ends the comment.
  EXPECT_EQ(Added(), (std::vector<std::string>{Header(), "", std::string(77, 'a'), "warpdrive", ""}));
  EXPECT_EQ(ReadFileBytes("COMMENTS.QFD").find('\x1a'), std::string::npos);
}

// Unlike a finished comment, this one has neither the closing empty line nor the thanks.
TEST_F(CommentsTest, HangUpKeepsTheLinesWrittenSoFar) {
  RemoteCall();
  caller.WaitFor(":>").Line("first").WaitFor(":>").HangUp();
  EnterComment();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(Added(), (std::vector<std::string>{Header(), "", "first"}));
  EXPECT_EQ(Received().find("Thank you"), std::string::npos);
}

TEST_F(CommentsTest, EraseThenTheNextCommentStartsTheFile) {
  CurrentUser.SysOp = 1;
  SysOpCommand('5');
  EXPECT_EQ(con.Transcript(), "[COMMENT FILE ERASED]\r\n");
  EXPECT_EQ(ReadFileBytes("COMMENTS.QFD"), "");
  Comment({"hello", ""});
  EnterComment();
  EXPECT_EQ(FileLines("COMMENTS.QFD"), (std::vector<std::string>{Header(), "", "hello", ""}));
}

TEST_F(CommentsTest, ListingShowsTheFileThenWaitsForAKey) {
  CurrentUser.SysOp = 1;
  // The key is queued behind the prompt, so the listing must print the whole file before it waits;
  // the key itself is not echoed.
  con.WaitFor("<PRESS ANY KEY TO CONTINUE>\r\n").Key('z');
  SysOpCommand('2');
  EXPECT_EQ(con.Transcript(), before_[0] + "\r\n" + before_[1] + "\r\n<PRESS ANY KEY TO CONTINUE>\r\n");
  EXPECT_TRUE(con.Done());

  // With an empty file the listing still stops for a key.
  WriteFileBytes("COMMENTS.QFD", "");
  con.ClearTranscript();
  con.WaitFor("<PRESS ANY KEY TO CONTINUE>\r\n").Key('z');
  ListComments();
  EXPECT_EQ(con.Transcript(), "<PRESS ANY KEY TO CONTINUE>\r\n");
}

}  // namespace
