/*
 * Checks the message base's two files as raw bytes: the packed header record in MESSAGE.QFD, and
 * what CreateMessageFiles leaves on disk and on the console. The header test writes a damaged
 * record by hand and reads it back through RecordFile. The other tests put the two files in a
 * known state, call CreateMessageFiles, then compare both files and the transcript.
 */
#include "messages/message_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "runtime/files.h"
#include "support/board_dir.h"
#include "support/record_bytes.h"
#include "support/temp_dir.h"

namespace {

const std::string kFirstHeader = FieldBytes("All", 20) + FieldBytes("Quasarfall BBS v.1.0", 20) +
                                 FieldBytes("SUCCESS!", 20) + std::string(2, '\0') +
                                 Int16Bytes(1) + Int16Bytes(1);
const std::string kFirstText = "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\n";
const std::string kCreationReport =
    "\xfe MESSAGE.QFD or MSGTEXT.QFD file not found.\r\n"
    "\xfe Initializing message files\r\n"
    "\xfe Creating MESSAGE.QFD\r\n"
    "\xfe MESSAGE.QFD created.\r\n"
    "\xfe Creating MSGTEXT.QFD\r\n"
    "\xfe MSGTEXT.QFD created.\r\n";

using MessageFilesTest = BoardDirTest;

TEST(MessageHeaderTest, FieldOffsetsAndAnOverlongLengthByte) {
  EXPECT_EQ(offsetof(MessageHeader, From), 21u);
  EXPECT_EQ(offsetof(MessageHeader, Subject), 42u);
  EXPECT_EQ(offsetof(MessageHeader, Private), 63u);
  EXPECT_EQ(offsetof(MessageHeader, Read), 64u);
  // An odd offset: a plain aligned 16-bit member would move to 66 and break the file layout.
  EXPECT_EQ(offsetof(MessageHeader, FirstLine), 65u);
  EXPECT_EQ(offsetof(MessageHeader, LineCount), 67u);
  TempDir dir;
  // A damaged To: length 255 in a 20-byte field.
  std::string bytes = std::string(1, '\xff') + std::string(20, 'T') +
                      FieldBytes("Bob", 20, '\x77') + FieldBytes("", 20, '\x77') + "\x01" +
                      std::string(1, '\0') + Int16Bytes(300) + Int16Bytes(88);
  WriteFileBytes("MESSAGE.QFD", bytes);
  RecordFile f;
  MessageHeader h{};
  ASSERT_EQ(RecOpen(f, "MESSAGE.QFD", kMessageHeaderSize), 0);
  ASSERT_EQ(RecRead(f, &h), 0);
  ASSERT_EQ(RecClose(f), 0);
  // The stored 255 must come back as 20, or reading To would run on into From.
  EXPECT_EQ(h.To.Length(), 20);
  EXPECT_EQ(h.To, std::string(20, 'T'));
  EXPECT_EQ(h.From, "Bob");
  EXPECT_TRUE(h.Subject.Empty());
  EXPECT_EQ(h.Private, 1);
  EXPECT_EQ(h.Read, 0);
  EXPECT_EQ(h.FirstLine.Get(), 300);
  EXPECT_EQ(h.LineCount.Get(), 88);
}

TEST_F(MessageFilesTest, AFreshBaseHoldsTheFirstMessage) {
  CreateMessageFiles();
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), kFirstHeader);
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), kFirstText);
  EXPECT_EQ(con.Transcript(), kCreationReport);
}

TEST_F(MessageFilesTest, EitherFileMissingReplacesBoth) {
  // Two headers make the old file differ from a fresh one, so a survivor of the missing file's
  // partner fails the comparison.
  const std::string twoHeaders = kFirstHeader + kFirstHeader;
  for (const char* missing : {"MSGTEXT.QFD", "MESSAGE.QFD"}) {
    WriteFileBytes("MESSAGE.QFD", twoHeaders);
    WriteFileBytes("MSGTEXT.QFD", "line one\r\nline two\r\n");
    ASSERT_EQ(::remove(missing), 0);
    con.ClearTranscript();
    CreateMessageFiles();
    EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), kFirstHeader) << missing << " missing";
    EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), kFirstText) << missing << " missing";
    EXPECT_EQ(con.Transcript(), kCreationReport);
  }
}

TEST_F(MessageFilesTest, BothPresentAreLeftAlone) {
  // Empty files still count as present: existence decides, not size.
  WriteFileBytes("MESSAGE.QFD", "");
  WriteFileBytes("MSGTEXT.QFD", "");
  CreateMessageFiles();
  EXPECT_EQ(ReadFileBytes("MESSAGE.QFD"), "");
  EXPECT_EQ(ReadFileBytes("MSGTEXT.QFD"), "");
  EXPECT_EQ(con.Transcript(), "");
}

}  // namespace
