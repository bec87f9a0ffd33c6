// Entering messages and their append to MESSAGE.QFD and MSGTEXT.QFD.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "control/globals.h"
#include "messages/enter_message.h"
#include "messages/message_files.h"
#include "runtime/files.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

MessageHeader ReadHeader(long n) { return ReadRecordAt<MessageHeader>("MESSAGE.QFD", n); }
// The count includes the record that is there before a test begins, so one saved message makes 2,
// and the first new header is number 1.
long HeaderCount() { return RecordCountOf("MESSAGE.QFD", kMessageHeaderSize); }

// Begin, Type and Finish only queue what the script waits for and answers. Nothing runs until
// EnterMessage is called, so a test sets up the whole dialogue first, in the order of the prompts.
class EnterMessageTest : public CallerTest {
 protected:
  void SetUp() override {
    // The base class has to set up first, since the user and the local call are placed on top of
    // its state.
    CallerTest::SetUp();
    CurrentUser = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, false);
    LocalCall();
  }
  // The dialogue up to the editor.
  void Begin(const char* to = "Ann", const char* subject = "Cargo") {
    con.WaitFor("Do you want to enter a message?[Y/N]: ").Line("y");
    con.WaitFor("To[ALL] : ").Line(to);
    con.WaitFor("Subject : ").Line(subject);
  }
  void Type(const std::vector<std::string>& lines) {
    // Each line waits for its own prompt, so a line typed after the editor has ended would leave
    // the script unfinished.
    for (const std::string& l : lines) con.WaitFor("->").Line(l);
  }
  // A null priv means that the private question is not expected, which is the case when the answer
  // to saving is no.
  void Finish(const char* save, const char* priv) {
    con.WaitFor("Do you want to save this message?[Y/N]: ").Line(save);
    if (priv) con.WaitFor("Is this a private message?[Y/N]: ").Line(priv);
  }
  void Enter() {
    EnterMessage();
    // A script left over means that a prompt never came or had other words; the message names the
    // one it was waiting for.
    EXPECT_TRUE(con.Done()) << "script stopped at " << con.Pending();
  }
};

// The typed and stored counts differ only where the editor drops a line by itself.
struct LengthCase {
  const char* name;
  int typed;      // non-empty lines typed
  int stored;     // lines the message keeps
  bool endEmpty;  // an empty line ends the editor
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class MessageLengthTest : public EnterMessageTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(MessageLengthTest, LinesReachTheTextFile) {
  const LengthCase& c = GetParam();
  Begin();
  std::vector<std::string> lines;
  for (int i = 1; i <= c.typed; ++i) lines.push_back("line " + std::to_string(i));
  // With 89 lines no empty one may follow: the editor has already ended and would not prompt for
  // it.
  if (c.endEmpty) lines.push_back("");
  Type(lines);
  Finish("Y", "n");
  Enter();
  EXPECT_NE(con.Transcript().find("Message saved!\r\n"), std::string::npos);
  ASSERT_EQ(HeaderCount(), 2);
  MessageHeader h = ReadHeader(1);
  EXPECT_EQ(h.To, "Ann");
  EXPECT_EQ(h.From, "JOHN SMITH");
  EXPECT_EQ(h.Subject, "Cargo");
  EXPECT_EQ(h.Private, 0);
  EXPECT_EQ(h.Read, 0);
  // Lines are numbered from 1 and the text file starts with one line, so the first message begins
  // at 2, even when it has no lines.
  EXPECT_EQ(h.FirstLine.Get(), 2);
  EXPECT_EQ(h.LineCount.Get(), c.stored);
  std::vector<std::string> text = FileLines("MSGTEXT.QFD");
  ASSERT_EQ(text.size(), size_t(1 + c.stored));
  EXPECT_EQ(text[0], "Quasarfall BBS v.1.00C Beta is now up and functioning!");
  // The file's own first line sits at index 0, so line i of the message is found at index i.
  for (int i = 1; i <= c.stored; ++i) EXPECT_EQ(text[size_t(i)], "line " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Lengths, MessageLengthTest,
                         ::testing::Values(LengthCase{"None", 0, 0, true}, LengthCase{"Three", 3, 3, true},
                                           LengthCase{"EightyEight", 88, 88, true},
                                           // the 89th line is thrown away and ends the editor
                                           LengthCase{"EightyNine", 89, 88, false}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST_F(EnterMessageTest, FollowingMessagesStartAfterThePreviousLines) {
  Begin();
  Type({"a", "b", "c", ""});
  Finish("y", "N");
  // Empty answers take the defaults: To becomes All, and the subject stays empty.
  Begin("", "");
  Type({""});
  Finish("y", "y");
  Begin();
  Type({"d", ""});
  Finish("Y", "N");
  // The script holds three dialogues, so the first two calls go around Enter(), whose check for a
  // finished script would fail too early.
  EnterMessage();
  EnterMessage();
  Enter();
  ASSERT_EQ(HeaderCount(), 4);
  EXPECT_EQ(ReadHeader(1).FirstLine.Get(), 2);
  EXPECT_EQ(ReadHeader(1).LineCount.Get(), 3);
  MessageHeader empty = ReadHeader(2);
  EXPECT_EQ(empty.To, "All");
  EXPECT_EQ(empty.Subject, "");
  EXPECT_EQ(empty.Private, 1);
  EXPECT_EQ(empty.FirstLine.Get(), 5);
  EXPECT_EQ(empty.LineCount.Get(), 0);
  EXPECT_EQ(ReadHeader(3).FirstLine.Get(), 5);
  EXPECT_EQ(FileLines("MSGTEXT.QFD").size(), 5u);
}

TEST_F(EnterMessageTest, EmptyTextFileGivesFirstLineOne) {
  // Only the text file is emptied. The first line is the number of lines there plus one, so it
  // follows the text and not the headers.
  WriteFileBytes("MSGTEXT.QFD", "");
  Begin();
  Type({"x", ""});
  Finish("Y", "N");
  Enter();
  EXPECT_EQ(ReadHeader(1).FirstLine.Get(), 1);
}

TEST_F(EnterMessageTest, NoAtEitherQuestionLeavesTheFiles) {
  std::string headers = ReadFileBytes("MESSAGE.QFD"), text = ReadFileBytes("MSGTEXT.QFD");
  // An answer that is neither yes nor no brings the same question again.
  con.WaitFor("Do you want to enter a message?[Y/N]: ").Line("x");
  con.WaitFor("Do you want to enter a message?[Y/N]: ").Line("n");
  Enter();
  Begin();
  Type({"secret plans", ""});
  // ENTER alone is no answer to the save question either, so a message is neither stored nor
  // dropped by accident. Finish() then waits for the question a second time.
  con.WaitFor("Do you want to save this message?[Y/N]: ").Enter();
  Finish("n", nullptr);
  Enter();
  EXPECT_NE(con.Transcript().find("n\r\nMessage NOT saved.\r\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), headers);
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), text);
}

TEST_F(EnterMessageTest, SenderIsCutToTwentyAndLinesToSeventyEight) {
  CurrentUser.FirstName = "BARTHOLOMEW";
  CurrentUser.LastName = "FITZWILLIAMS";
  Begin("everyone on board", "");
  // The character 0x1A marks the end of a text file under DOS, so left in a line it could hide
  // everything behind it; it is dropped. The literal is split because the e would otherwise belong
  // to the hex number.
  Type({std::string(100, 'w'), "no\x1a" "eof", ""});
  Finish("y", "n");
  Enter();
  MessageHeader h = ReadHeader(1);
  // 11 letters, a blank and 8 more make 20. To has 17 characters and is kept whole.
  EXPECT_EQ(h.From, "BARTHOLOMEW FITZWILL");
  EXPECT_EQ(h.To, "everyone on board");
  std::vector<std::string> text = FileLines("MSGTEXT.QFD");
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1], std::string(78, 'w'));
  EXPECT_EQ(text[2], "noeof");
}

TEST_F(EnterMessageTest, EditorScreen) {
  Begin();
  Type({""});
  Finish("N", nullptr);
  Enter();
  // The text is compared letter for letter, so a change to the editor's screen has to be made here
  // too. The bar begins behind two blanks, where typing starts after the "->" prompt.
  std::string expected = "Subject : Cargo\r\nYou may enter your message now. There is no line wrap and long line will\r\n"
                         "be trucated. Press [ENTER] on a blank line when finished.\r\n  |" +
                         std::string(74, '-') + "|\r\n->\r\nDo you want to save this message?[Y/N]: ";
  EXPECT_NE(con.Transcript().find(expected), std::string::npos) << con.Transcript();
}

// A hang-up anywhere before the save writes nothing.
class EnterHangUpTest : public EnterMessageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EnterHangUpTest, WritesNothing) {
  std::string headers = ReadFileBytes("MESSAGE.QFD"), text = ReadFileBytes("MSGTEXT.QFD");
  // This replaces the local call from SetUp, so the dialogue runs over the caller's line, which
  // can drop.
  RemoteCall();
  const char* script[][2] = {{"enter a message?[Y/N]: ", "y"}, {"To[ALL] : ", "Ann"}, {"Subject : ", "Hi"},
                             {"->", "one"},  {"->", ""},  {"save this message?[Y/N]: ", "y"},
                             {"private message?[Y/N]: ", "n"}};
  for (auto& step : script) {
    caller.WaitFor(step[0]);
    // The loop stops once the prompt is awaited and before it is answered. The text is made a
    // std::string because comparing two char pointers would compare addresses. For "->" the first
    // of the two prompts counts, so the line drops before any text is typed.
    if (std::string(step[0]) == GetParam()) break;
    caller.Line(step[1]);
  }
  caller.HangUp();
  EnterMessage();
  EXPECT_TRUE(HangUpFlag);
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), headers);
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), text);
}

// These texts have to equal those in the script. One that doesn't would let the loop answer
// everything, and the hang-up would come after the last question.
INSTANTIATE_TEST_SUITE_P(EachPrompt, EnterHangUpTest,
                         ::testing::Values("enter a message?[Y/N]: ", "To[ALL] : ", "Subject : ", "->",
                                           "save this message?[Y/N]: ", "private message?[Y/N]: "));

// Line numbers are 16 bits: a message that would go past line 65535 is
// refused, and the files stay as they were.
TEST_F(EnterMessageTest, MessageBeyondTheLastLineNumberIsRefused) {
  // With 65534 lines in the file the next message begins at 65535, the highest number 16 bits can
  // hold, so one more line still fits.
  std::string full;
  for (int i = 0; i < 65534; ++i) full += "x\r\n";
  WriteFileBytes("MSGTEXT.QFD", full);
  Begin();
  Type({"fits", ""});
  Finish("y", "n");
  Enter();
  ASSERT_EQ(HeaderCount(), 2);
  // The value is read as unsigned because 65535 would be -1 in a signed 16-bit number.
  EXPECT_EQ(ReadHeader(1).FirstLine.Unsigned(), 65535u);
  // The files are taken after the message that fits, so the comparison covers only the two refused
  // ones.
  std::string headers = ReadFileBytes("MESSAGE.QFD"), text = ReadFileBytes("MSGTEXT.QFD");
  // The accepted message printed "Message saved!", which would spoil the search for it below.
  con.ClearTranscript();
  // The second message has no lines, but its first line would still be number 65536, so it has to
  // be refused as well.
  for (std::vector<std::string> lines : {std::vector<std::string>{"too far", ""}, std::vector<std::string>{""}}) {
    Begin();
    Type(lines);
    Finish("y", "n");
    Enter();
  }
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), headers);
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), text);
  EXPECT_EQ(con.Transcript().find("Message saved!"), std::string::npos);
  size_t refused = con.Transcript().find("The message base is full.\r\nMessage NOT saved.\r\n");
  ASSERT_NE(refused, std::string::npos);
  // The search goes on behind the first hit, which shows that both messages were refused with the
  // same words.
  EXPECT_NE(con.Transcript().find("The message base is full.\r\nMessage NOT saved.\r\n", refused + 1),
            std::string::npos);
}

}  // namespace
