// Many calls back to back on the whole board, most of them ending with a
// hang-up at a random prompt: after each one the board answers the next
// call, and its files hold exactly what the callers finished storing.
#include <gtest/gtest.h>

#include "fault/call_plan.h"
#include "fault/fault_util.h"

#include <algorithm>
#include <cstdlib>
#include "runtime/exitproc.h"
#include "support/board_harness.h"

namespace {

// QF_CALLS sets the number of calls (to replay a failure quickly).
int CallCount(int fallback) {
  const char* s = std::getenv("QF_CALLS");
  return s && *s ? std::atoi(s) : fallback;
}

TEST(RandomCalls, EveryHangUpLeavesTheBoardReadyAndItsFilesWhole) {
  const uint32_t seed = TestSeed(7001);
  const int calls = CallCount(SoakRun() ? 1000 : 200);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (QF_SEED=" + std::to_string(seed) + " repeats it), " +
               std::to_string(calls) + " calls");

  BoardHarness b;
  b.SetUpBoard();
  WriteTestDoor(b.Dir());
  // The PC's glyph 13h in a screen: the modem takes it for an XOFF that no
  // XON follows, and must not hold the caller's keys for long.
  b.WriteFile("BULLETIN.QFD", "Bulletin \x13 of the rim\r\n");
  b.StuckAfterSeconds(600);
  BoardModel model;
  CallPlanner plan(b.Line(), model, seed);
  plan.SetHangUpChance(0.08);
  plan.SetCompleteChance(0.3);

  // Between calls the board's own process checks its files: the checker
  // finds nothing wrong and they hold what the model says so far.
  const std::string log = "CHECKS.LOG";
  std::vector<size_t> firstStep;
  std::vector<std::string> what;
  for (int i = 0; i < calls; ++i) {
    firstStep.push_back(plan.Steps() + 1);
    what.push_back(plan.PlanCall());
    plan.BetweenCalls([&model, log, i](const ModelSize& size) {
      std::vector<std::string> diffs = CompareWithModel(".", model, size);
      DataCheckReport r = CheckBoardFiles();
      for (const std::string& p : r.problems) diffs.push_back("checker: " + p);
      for (const std::string& d : diffs) AppendLine(log, "after call " + std::to_string(i + 1) + ": " + d);
    });
  }
  // The run ends with the script: at once when a step fails, since the board
  // would only wait for a caller who has gone quiet.
  b.Line().OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });

  BoardResult r = b.Run();

  std::string where;
  if (size_t step = FailedStep(r.failure)) {
    size_t call = size_t(std::upper_bound(firstStep.begin(), firstStep.end(), step) - firstStep.begin());
    if (call > 0) where = "in call " + std::to_string(call) + " (" + what[call - 1] + ")";
  }
  EXPECT_EQ(r.failure, "") << where << "\nconsole tail:\n"
                           << r.console.substr(r.console.size() > 3000 ? r.console.size() - 3000 : 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(b.Path(log)), "");
  EXPECT_EQ(CountOf(r.console, "\xfe Ring detected"), size_t(calls));
  EXPECT_EQ(CountOf(r.console, "\xfe Ready for calls\r\n"), size_t(calls));

  EXPECT_EQ(CompareWithModel(b.Dir(), model, SizeOf(model)), std::vector<std::string>{});
  DataCheckReport report = CheckDir(b.Dir());
  EXPECT_TRUE(report.problems.empty()) << Describe(report);
  // Something of every kind was stored, so the run covered it.
  EXPECT_GT(model.users.size(), 10u);
  EXPECT_GT(model.messages.size(), 5u);
  EXPECT_GT(model.comments.size(), 5u);
}

}  // namespace
