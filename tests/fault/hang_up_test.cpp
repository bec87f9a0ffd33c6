// A caller who hangs up while the board is still sending to him: the line
// is dropped once, and the board is soon ready for the next call.
#include <gtest/gtest.h>

#include "fault/fault_util.h"
#include "runtime/exitproc.h"
#include "support/board_harness.h"

namespace {

// Escape at a line prompt blanks every character typed, one text per
// character. Typed past the field (the count follows what was typed), then
// erased, with the caller gone at once: each blanking text after the
// hang-up meets the dropped carrier and drops the line again, a second
// each, so the board stays away for minutes.
TEST(HangUp, DuringTheEraseOfALongReplyTheLineDropsOnce) {
  BoardHarness b;
  b.SetUpBoard();
  b.Line().Calls().Sees("Do you want ANSI graphics?[Y/N]: ", 60);
  TypeKeys(b.Line(), std::string(300, 'x'));
  b.Line().Types("\x1b").HangsUp().Waits(10000).Calls().Sees("Do you want ANSI graphics?[Y/N]: ", 30).HangsUp();
  b.Line().OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(CountOf(r.console, "\xfe User disconnected"), 1u);
}

// A caller who never types holds the only line until the idle limit: the
// modem tells him why and drops him as a lost carrier, and the board ends
// the call the usual way and answers the next caller. A limit of 0 lets him
// stay.
TEST(HangUp, ASilentCallerIsDroppedAtTheIdleLimit) {
  for (int limit : {15, 0}) {
    SCOPED_TRACE("--idle-limit=" + std::to_string(limit));
    BoardHarness b;
    b.SetUpBoard();
    b.Modem().idleLimitMin = limit;
    b.StuckAfterSeconds(3 * 3600);
    b.Line().Calls().Sees("Do you want ANSI graphics?[Y/N]: ", 60);
    if (limit) {
      b.Line().Waits(14 * 60000).Types("\x01").Waits(14 * 60000);
      b.Line().Sees("No key for 15 minutes: the line is hung up.\r\n", 2 * 60).IsHungUpOn(10);
      b.Line().Calls().Sees("Do you want ANSI graphics?[Y/N]: ", 60).HangsUp();
    } else {
      b.Line().Waits(120 * 60000).Types("n\r").Sees("Newspaper?", 10).HangsUp();
    }
    b.Line().OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
    BoardResult r = b.Run();
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(CountOf(r.console, "\xfe User disconnected"), limit ? 1u : 0u);
  }
}

}  // namespace
