#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Asks for the end before each read, because a read at the end succeeds with an empty line and
// would never stop the loop. It uses EXPECT since ASSERT cannot be used in a function that returns
// a value.
std::vector<std::string> ReadAllLines(const std::string& name) {
  TextFile f;
  EXPECT_EQ(TextOpenRead(f, PString(name)), 0);
  std::vector<std::string> lines;
  while (!TextEof(f)) {
    PString line;
    EXPECT_EQ(TextReadLine(f, line), 0);
    lines.push_back(line.Str());
    // Ends the loop if the end of the file is never reported, so a broken reader fails the test
    // instead of hanging it.
    if (lines.size() > 10000) break;
  }
  EXPECT_EQ(TextClose(f), 0);
  return lines;
}

TEST_F(FilesTest, SeekPastTheEndThenWriteLeavesZeroFiller) {
  RecordFile f;
  ASSERT_EQ(RecCreate(f, "R.DAT", 6), 0);
  // Record 1 of size 6 starts at byte 6, so the write makes a 12-byte file of two records, the
  // first all zeros.
  ASSERT_EQ(RecSeek(f, 1), 0);
  ASSERT_EQ(RecWrite(f, "ABCDEF"), 0);
  long count = -1;
  ASSERT_EQ(RecCount(f, count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(RecClose(f), 0);
  EXPECT_EQ(ReadFileBytes("R.DAT"), std::string(6, '\0') + "ABCDEF");
}

TEST_F(FilesTest, RecordsReadBackAtTheirNumbersAndPastTheEndFails) {
  // Ten bytes at four per record count as 10 / 4 = 2; the stub is not counted.
  WriteFileBytes("R.DAT", "aaaabbbbcc");  // two whole records and a stub
  RecordFile f;
  ASSERT_EQ(RecOpen(f, "R.DAT", 4), 0);
  long count = 0;
  ASSERT_EQ(RecCount(f, count), 0);
  EXPECT_EQ(count, 2);
  char rec[4];
  ASSERT_EQ(RecSeek(f, 1), 0);
  ASSERT_EQ(RecRead(f, rec), 0);
  EXPECT_EQ(std::string(rec, 4), "bbbb");
  EXPECT_EQ(RecRead(f, rec), 100);  // only the 2-byte stub is left
  // Seeking past the end is allowed; only the read there fails.
  ASSERT_EQ(RecSeek(f, 5), 0);
  EXPECT_EQ(RecRead(f, rec), 100);
  // The refused seek is followed by a good one, so the write below lands on record 0.
  EXPECT_EQ(RecSeek(f, -1), EINVAL);
  ASSERT_EQ(RecSeek(f, 0), 0);
  ASSERT_EQ(RecWrite(f, "XXXX"), 0);  // opened for writing too
  ASSERT_EQ(RecClose(f), 0);
  EXPECT_EQ(ReadFileBytes("R.DAT"), "XXXXbbbbcc");
}

TEST_F(FilesTest, CreateTruncatesAndMissingFileIsErrorTwo) {
  WriteFileBytes("R.DAT", "old contents");
  RecordFile f;
  ASSERT_EQ(RecCreate(f, "R.DAT", 4), 0);
  ASSERT_EQ(RecClose(f), 0);
  EXPECT_EQ(ReadFileBytes("R.DAT"), "");
  EXPECT_EQ(RecOpen(f, "NONE.DAT", 4), ENOENT);
  TextFile t;
  EXPECT_EQ(TextOpenRead(t, "NONE.DAT"), ENOENT);
  // Appending does not create a missing file.
  EXPECT_EQ(TextAppend(t, "NONE.DAT"), ENOENT);
}

TEST_F(FilesTest, OperationsOnAFileNotOpenReport103) {
  RecordFile f;
  char rec[4] = {};
  long count;
  EXPECT_EQ(RecSeek(f, 0), 103);
  EXPECT_EQ(RecRead(f, rec), 103);
  EXPECT_EQ(RecWrite(f, rec), 103);
  EXPECT_EQ(RecCount(f, count), 103);
  EXPECT_EQ(RecClose(f), 103);
  TextFile t;
  PString line;
  EXPECT_EQ(TextReadLine(t, line), 103);
  EXPECT_EQ(TextWriteLine(t, "x"), 103);
  EXPECT_EQ(TextClose(t), 103);
  // Wrong direction: reading a file opened for writing and the reverse.
  ASSERT_EQ(TextCreate(t, "T.TXT"), 0);
  // A refused read leaves the file open: the close after it still returns 0.
  EXPECT_EQ(TextReadLine(t, line), 103);
  ASSERT_EQ(TextClose(t), 0);
  ASSERT_EQ(TextOpenRead(t, "T.TXT"), 0);
  EXPECT_EQ(TextWrite(t, "x"), 103);
  ASSERT_EQ(TextClose(t), 0);
}

TEST_F(FilesTest, TextLinesFollowTheLineRules) {
  // Longer than the 255 characters a line can hold. The other 45 are dropped and must not turn up
  // as a line of their own.
  const std::string l300(300, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"lone LF is an ordinary byte", "a\nb\r\n", {"a\nb"}},
      {"only the first LF after CR is skipped", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"last line without an end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"long line cut at 255", l300 + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"^Z in mid-line ends the file", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
      {"^Z at a line start", "one\r\n\x1a", {"one"}},
      {"^Z in a last line without an end", "one\r\ntw\x1ao", {"one", "tw"}},
      {"NUL and high bytes kept", std::string("a\0\xfe", 3) + "\r\n", {std::string("a\0\xfe", 3)}},
  };
  // The lines are compared as whole lists, so an extra empty line after a final line end or a ^Z
  // fails the case too.
  for (const Case& c : cases) {
    WriteFileBytes("T.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines("T.TXT"), c.lines) << c.what;
  }
}

TEST_F(FilesTest, LineEndSplitAcrossReadBuffersIsStillOneLineEnd) {
  TextFile probe;
  // Taken from the struct itself, so the split stays on the buffer's edge if its size changes.
  const size_t block = sizeof probe.buf;
  // The CR is the last byte of the first buffer, the LF the first of the next.
  std::string bytes = std::string(block - 1, 'a') + "\r\nb\r\n";
  WriteFileBytes("T.TXT", bytes);
  std::vector<std::string> lines = ReadAllLines("T.TXT");
  // If the skip of the LF were forgotten at the refill, the second line would read "\nb".
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'a'));
  EXPECT_EQ(lines[1], "b");
}

TEST_F(FilesTest, LineSplitAcrossReadBuffersKeepsBothParts) {
  TextFile probe;
  const size_t block = sizeof probe.buf;
  // "bcdefgh" starts two bytes before the end of the first buffer.
  std::string bytes = std::string(block - 4, 'a') + "\r\nbcdefgh\r\n";
  WriteFileBytes("T.TXT", bytes);
  // With the CR at block - 4 and the LF after it, "bc" ends the first buffer and "defgh" comes
  // from the next.
  EXPECT_EQ(ReadAllLines("T.TXT"), (std::vector<std::string>{std::string(255, 'a'), "bcdefgh"}));
}

TEST_F(FilesTest, ReadingAtTheEndGivesEmptyLines) {
  WriteFileBytes("T.TXT", "x\r\n");
  TextFile f;
  ASSERT_EQ(TextOpenRead(f, "T.TXT"), 0);
  PString line;
  ASSERT_EQ(TextReadLine(f, line), 0);
  EXPECT_TRUE(TextEof(f));
  // Filled beforehand so that the check shows the read empties the line rather than leaving it
  // alone.
  line = "junk";
  EXPECT_EQ(TextReadLine(f, line), 0);
  EXPECT_TRUE(line.Empty());
  EXPECT_EQ(TextClose(f), 0);
}

TEST_F(FilesTest, WritingAndAppendingLines) {
  TextFile f;
  ASSERT_EQ(TextCreate(f, "T.TXT"), 0);
  ASSERT_EQ(TextWriteLine(f, "first"), 0);
  // TextWrite adds no line end, so "par" and "tial" become one line.
  ASSERT_EQ(TextWrite(f, "par"), 0);
  ASSERT_EQ(TextWriteLine(f, "tial"), 0);
  ASSERT_EQ(TextWriteLine(f, PString()), 0);
  ASSERT_EQ(TextClose(f), 0);
  // The file was closed with a complete last line, so "added" starts a line of its own.
  ASSERT_EQ(TextAppend(f, "T.TXT"), 0);
  ASSERT_EQ(TextWriteLine(f, "added"), 0);
  ASSERT_EQ(TextClose(f), 0);
  EXPECT_EQ(ReadFileBytes("T.TXT"), "first\r\npartial\r\n\r\nadded\r\n");
}

TEST_F(FilesTest, AppendingOverwritesAnEditorsClosingCtrlZ) {
  // Reading stops at ^Z, so a line added after it would never be read back; the new text has to
  // start on that byte.
  WriteFileBytes("T.TXT", "old\r\n\x1a");
  TextFile f;
  ASSERT_EQ(TextAppend(f, "T.TXT"), 0);
  ASSERT_EQ(TextWriteLine(f, "new"), 0);
  ASSERT_EQ(TextClose(f), 0);
  EXPECT_EQ(ReadFileBytes("T.TXT"), "old\r\nnew\r\n");
  EXPECT_EQ(ReadAllLines("T.TXT"), (std::vector<std::string>{"old", "new"}));
}

TEST_F(FilesTest, FileCanOpenOnlyForReadableFiles) {
  WriteFileBytes("THERE.QFD", "x");
  WriteFileBytes("EMPTY.QFD", "");
  ASSERT_EQ(::mkdir("DIR.QFD", 0755), 0);
  EXPECT_TRUE(FileCanOpen("THERE.QFD"));
  EXPECT_TRUE(FileCanOpen("EMPTY.QFD"));
  EXPECT_FALSE(FileCanOpen("MISSING.QFD"));
  EXPECT_FALSE(FileCanOpen("DIR.QFD"));
  TextFile f;
  // A directory can be opened read-only on Linux and fails only when read, yet here the open
  // itself must report it.
  EXPECT_EQ(TextOpenRead(f, "DIR.QFD"), EISDIR);
  if (::geteuid() != 0) {  // root reads anything
    WriteFileBytes("LOCKED.QFD", "x");
    ASSERT_EQ(::chmod("LOCKED.QFD", 0), 0);
    EXPECT_FALSE(FileCanOpen("LOCKED.QFD"));
  }
}

// A FIFO under a file's name would hold an open (or its first read) until
// someone writes to it; every operation refuses it at once instead.
TEST_F(FilesTest, NoOpenWaitsOnAFileThatIsNotARegularFile) {
  // Nothing in the test opens the other end, so an open that waits would never return.
  ASSERT_EQ(::mkfifo("PIPE.QFD", 0644), 0);
  alarm(20);  // a blocked open ends the test run rather than hang it
  EXPECT_FALSE(FileCanOpen("PIPE.QFD"));
  TextFile t;
  EXPECT_EQ(TextOpenRead(t, "PIPE.QFD"), ENXIO);
  EXPECT_EQ(TextAppend(t, "PIPE.QFD"), ENXIO);
  EXPECT_EQ(TextCreate(t, "PIPE.QFD"), ENXIO);
  RecordFile r;
  EXPECT_EQ(RecOpen(r, "PIPE.QFD", 10), ENXIO);
  EXPECT_EQ(RecCreate(r, "PIPE.QFD", 10), ENXIO);
  // Cancels the timer, which would otherwise kill the process during a later test.
  alarm(0);
  // A regular file opened the same way reads and appends as ever.
  WriteFileBytes("T.TXT", "one\r\n");
  // Uses the same TextFile the refused opens were given, so a failed open must leave it fit for
  // another.
  ASSERT_EQ(TextAppend(t, "T.TXT"), 0);
  ASSERT_EQ(TextWriteLine(t, "two"), 0);
  ASSERT_EQ(TextClose(t), 0);
  EXPECT_EQ(ReadAllLines("T.TXT"), (std::vector<std::string>{"one", "two"}));
}

// The files the board makes for other programs and for the SysOp are never
// written through a symbolic link, wherever it points (a file, nowhere yet);
// the data files keep following theirs.
TEST_F(FilesTest, FilesTheBoardMakesForOthersAreNeverWrittenThroughALink) {
  TempDir outside;  // the victim's folder, entered last: its path is the one to link to
  const std::string victim = outside.Path() + "/victim";
  WriteFileBytes(victim, "precious\n");
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), "DORINFO1.DEF"), 0);
  ASSERT_EQ(::symlink((outside.Path() + "/not-yet").c_str(), "FRESH.DEF"), 0);  // a dangling link
  ASSERT_EQ(::symlink(victim.c_str(), "USERS.BAD"), 0);

  TextFile t;
  EXPECT_EQ(TextCreate(t, "DORINFO1.DEF", LinkRule::Refuse), ELOOP);
  EXPECT_EQ(TextCreate(t, "FRESH.DEF", LinkRule::Refuse), ELOOP);
  EXPECT_STREQ(FileErrorText(ELOOP), "Symbolic link, not followed");
  WriteFileBytes("USERS.QFD", std::string(25, 'u'));  // two whole records of 10 and a torn one
  RecordFile r;
  ASSERT_EQ(RecOpen(r, "USERS.QFD", 10), 0);
  long torn = 0;
  EXPECT_EQ(RecKeepTornTail(r, "USERS.BAD", torn), ELOOP);
  EXPECT_EQ(RecClose(r), 0);

  EXPECT_EQ(ReadFileBytes(victim), "precious\n");
  EXPECT_FALSE(PathExists(outside.Path() + "/not-yet"));
  // A data file behind a link is the SysOp's choice, and is followed.
  ASSERT_EQ(::symlink(victim.c_str(), "COMMENTS.QFD"), 0);
  ASSERT_EQ(TextAppend(t, "COMMENTS.QFD"), 0);
  ASSERT_EQ(TextWriteLine(t, "kept"), 0);
  ASSERT_EQ(TextClose(t), 0);
  EXPECT_EQ(ReadFileBytes(victim), "precious\n\r\nkept\r\n");
}

}  // namespace
