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
// operation that failed. In a call the stop keeps the number (but never the
// normal end's 2); outside one it is a failure of the set-up: 1.
TEST_F(IoCheckTest, AnErrorIsReportedWithItsFileThenStops) {
  struct {
    int err;
    bool inCall;
    int exitCode;
    const char* message;
  } cases[] = {
      {2, false, 1, "\xfe File error 2: No such file or directory\r\n"},
      {2, true, 1, "\xfe File error 2: No such file or directory\r\n"},
      {100, false, 1, "\xfe File error 100: Disk read error\r\n"},
      {100, true, 100, "\xfe File error 100: Disk read error\r\n"},
      {101, true, 101, "\xfe File error 101: Disk write error\r\n"},
      {103, true, 103, "\xfe File error 103: File not open\r\n"},
  };
  RecordFile missing;
  ASSERT_EQ(RecOpen(missing, PString("NOTHERE.QFD"), 10), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    con.ClearTranscript();
    IoCheckInCall(c.inCall);
    try {
      IoCheck(c.err);
      ADD_FAILURE() << "IoCheck returned after error " << c.err;
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, c.exitCode);
    }
    EXPECT_EQ(con.Transcript(), std::string(c.message) + "\xfe That was: open NOTHERE.QFD.\r\n");
  }
  IoCheckInCall(false);
}

// The exit procedures run before the stop (the cursor, the serial port).
bool chainRan = false;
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
  EXPECT_EQ(ExitCode, 1);
}

}  // namespace
