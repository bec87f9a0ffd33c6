/*
 * Checks that IoCheck returns silently for 0 and otherwise prints the error with its text, runs
 * the exit procedures and halts with the error number as exit code. The halt is seen as a thrown
 * PcHalted, so a test can go on after it.
 */
#include "control/io_check.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/exitproc.h"
#include "support/board_dir.h"

namespace {

using IoCheckTest = BoardDirTest;

TEST_F(IoCheckTest, NoErrorGoesOnQuietly) {
  IoCheck(0);
  EXPECT_EQ(con.Transcript(), "");
}

TEST_F(IoCheckTest, AnErrorIsReportedThenStopsWithItsNumber) {
  struct {
    int err;
    const char* message;
  } cases[] = {
      {2, "\xfe File error 2: No such file or directory\r\n"},
      {100, "\xfe File error 100: Disk read error\r\n"},
      {101, "\xfe File error 101: Disk write error\r\n"},
      {103, "\xfe File error 103: File not open\r\n"},
  };
  for (const auto& c : cases) {
    con.ClearTranscript();
    try {
      IoCheck(c.err);
      ADD_FAILURE() << "IoCheck returned after error " << c.err;
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, c.err);
    }
    EXPECT_EQ(con.Transcript(), c.message);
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
