// Reading the message base by number.
#include <gtest/gtest.h>

#include <string>

#include "control/globals.h"
#include "messages/message_files.h"
#include "messages/read_messages.h"
#include "runtime/files.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

// Serves both as the cue a scripted reply waits for and as the text counted to tell how many
// passes the reading loop made.
const char* const kPrompt = "[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: ";

class ReadMessagesTest : public CallerTest {
 protected:
  void SetUp() override {
    CallerTest::SetUp();
    LocalCall();
    // Message 2: public, two lines; message 3: private.
    WriteFileBytes("MSGTEXT.QFD", ReadFileBytes("MSGTEXT.QFD") + "Dock at bay 4.\r\nBring fuel.\r\nTop secret.\r\n");
    Append("Ann", "JOHN SMITH", "Docking", false, 2, 2);
    Append("John", "ANN LEE", "Eyes only", true, 4, 1);
  }
  // Adds one header at the end of MESSAGE.QFD. Read is left at zero from the initialiser, which is
  // why the tests expect "Read    : False".
  static void Append(const char* to, const char* from, const char* subject, bool priv, int first, int count) {
    MessageHeader h{};
    h.To = to;
    h.From = from;
    h.Subject = subject;
    h.Private = priv;
    h.FirstLine = first;
    h.LineCount = count;
    WriteRecordAt("MESSAGE.QFD", h);
  }
  // Only queues the reply. Every answer, including the final quit, has to be queued before Read,
  // which does not return until ReadMessages does.
  void Answer(const char* reply) { con.WaitFor(kPrompt).Line(reply); }
  void Read() {
    ReadMessages();
    EXPECT_TRUE(con.Done()) << "script stopped at " << con.Pending();
  }
};

TEST_F(ReadMessagesTest, PublicMessageShowsHeaderAndText) {
  Answer("2");
  Answer("q");
  Read();
  EXPECT_EQ(con.Transcript(), std::string("Message range: 1 to 3\r\n") + kPrompt + "2\r\n" +
                                  "To      : Ann\r\nFrom    : JOHN SMITH\r\nSubject : Docking\r\n"
                                  "Private : False\r\nRead    : False\r\n\r\nDock at bay 4.\r\nBring fuel.\r\n\r\n"
                                  "Message range: 1 to 3\r\n" +
                                  kPrompt + "q\r\n");
}

TEST_F(ReadMessagesTest, PrivateMessageShowsFourLinesEveryTime) {
  for (int i = 0; i < 3; ++i) Answer("3");
  Answer("Q");
  Read();
  // Starts with the echoed answer and ends with the next range line, so a Read line or any message
  // text in between would break the match.
  std::string shown = "3\r\nTo      : John\r\nFrom    : ANN LEE\r\nSubject : Eyes only\r\nPrivate : True\r\n"
                      "Message range: 1 to 3\r\n";
  EXPECT_EQ(Count(con.Transcript(), shown), 3u);
  EXPECT_EQ(con.Transcript().find("Top secret."), std::string::npos);
}

TEST_F(ReadMessagesTest, AnswersThatShowNothing) {
  for (const char* reply : {"0", "05", " 1", "-1", "", "1x", "4", "1000", "x"}) Answer(reply);
  Answer("q");
  Read();
  const std::string& t = con.Transcript();
  // Nine refused answers and the final q make ten prompts; each refusal must lead straight back to
  // the prompt.
  EXPECT_EQ(Count(t, kPrompt), 10u);
  EXPECT_EQ(t.find("To      :"), std::string::npos);
  EXPECT_EQ(t.find("Sorry"), std::string::npos);
  // 1000 is cut to 100 when it is ended.
  EXPECT_NE(t.find(std::string(kPrompt) + "1000\r\nMessage range"), std::string::npos);
}

TEST_F(ReadMessagesTest, NextForwardAndReverseAreNotAvailable) {
  for (const char* reply : {"N", "n", "F", "f", "R", "r"}) Answer(reply);
  Answer("Q");
  Read();
  // Including the range line in the match shows that each of the six answers returns to the loop.
  EXPECT_EQ(Count(con.Transcript(),
                  "\r\nSorry, that feature is currently unavailable. It will be implemented soon!\r\n"
                  "Message range: 1 to 3\r\n"),
            6u);
}

TEST_F(ReadMessagesTest, RangeIsTakenAfreshEachPass) {
  Answer("1");
  Answer("q");
  Read();
  EXPECT_NE(con.Transcript().find("Subject : SUCCESS!\r\nPrivate : False\r\nRead    : False\r\n\r\n"
                                  "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\n\r\n"),
            std::string::npos);
  // This sender is exactly 20 characters long, so it fills its field with no padding to spare.
  EXPECT_NE(con.Transcript().find("From    : Quasarfall BBS v.1.0\r\n"), std::string::npos);
}

TEST_F(ReadMessagesTest, DamagedHeaderStaysWithinItsFields) {
  // A length byte past the field's size reads as the whole field; line
  // numbers and counts read unsigned and stop at the end of the text.
  std::string bad = std::string(1, char(200)) + std::string(20, 'T') + std::string(1, char(3)) + "BOB" +
                    std::string(17, '\0') + std::string(1, char(0)) + std::string(20, '\0') +
                    std::string("\0\0\x02\0\xff\xff", 6);
  // Three 21-byte fields and 6 bytes of flags and numbers. A record of another size would not read
  // back as message 4.
  ASSERT_EQ(bad.size(), 69u);
  WriteFileBytes("MESSAGE.QFD", ReadFileBytes("MESSAGE.QFD") + bad);
  Answer("4");
  Answer("q");
  Read();
  EXPECT_NE(con.Transcript().find("To      : " + std::string(20, 'T') + "\r\nFrom    : BOB\r\n"), std::string::npos);
  EXPECT_NE(con.Transcript().find("Read    : False\r\n\r\nDock at bay 4.\r\nBring fuel.\r\nTop secret.\r\n\r\n"),
            std::string::npos)
      << con.Transcript();
}

TEST_F(ReadMessagesTest, HangUpAtThePromptEndsReading) {
  RemoteCall();
  // No reply follows, so ReadMessages has to return by itself once the caller is gone. It is
  // called directly because Read checks the local console's script, not the caller's.
  caller.WaitFor(kPrompt).HangUp();
  ReadMessages();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(Count(Received(), kPrompt), 1u);
}

}  // namespace
