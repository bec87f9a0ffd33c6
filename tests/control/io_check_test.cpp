#include "control/io_check.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "support/board_dir.h"

namespace {

using IoCheckTest = BoardDirTest;

TEST_F(IoCheckTest, NoErrorGoesOnQuietly) {
  IoCheck(0);
  EXPECT_EQ(con.Transcript(), "");
}

// The message names the number, the line after it the file and the
// operation that failed. The stop keeps the number, but never the normal
// end's 2.
TEST_F(IoCheckTest, AnErrorIsReportedWithItsFileThenStops) {
  struct {
    int err;
    int exitCode;
    const char* message;
  } cases[] = {
      {2, 1, "\xfe File error 2: No such file or directory\r\n"},
      {100, 100, "\xfe File error 100: Disk read error\r\n"},
      {101, 101, "\xfe File error 101: Disk write error\r\n"},
      {103, 103, "\xfe File error 103: File not open\r\n"},
  };
  RecordFile missing;
  ASSERT_EQ(RecOpen(missing, PString("NOTHERE.QFD"), 10), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    con.ClearTranscript();
    try {
      IoCheck(c.err);
      ADD_FAILURE() << "IoCheck returned after error " << c.err;
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, c.exitCode);
    }
    EXPECT_EQ(con.Transcript(), std::string(c.message) + "\xfe That was: open NOTHERE.QFD.\r\n");
  }
}

// The exit procedures run before the stop (the cursor, the serial port).
bool chainRan = false;
// An exit procedure is a plain function without captures, so its state lives at file level.
// NoteExit puts the former procedure back, which keeps the chain going and itself from being
// called again.
ExitProcType savedExit = nullptr;
void NoteExit() {
  chainRan = true;
  ExitProc = savedExit;
}

TEST_F(IoCheckTest, TheExitChainRunsAtTheStop) {
  savedExit = ExitProc;
  ExitProc = NoteExit;
  EXPECT_THROW(IoCheck(5), PcHalted);
  EXPECT_TRUE(chainRan);
  EXPECT_EQ(ExitCode, 5);
}

}  // namespace
