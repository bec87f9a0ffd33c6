// The scripted line playing a caller by itself while a stand-in board
// answers through the modem.
#include "support/scripted_line.h"

#include <gtest/gtest.h>

#include "support/modem_rig.h"

namespace {

// Plays a scripted caller against a small board loop, with a modem between them and a virtual
// clock under both. SetUp wires the line into the rig and records how the script ended. Each test
// then queues the caller's steps, and RunBoard drives both sides until the end callback fires or
// time runs out.
class ScriptedLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    rig = std::make_unique<ModemRig>(&line, &line);
    rig->BoardSetUp();
    line.OnEnd([this](bool ok) {
      ended = true;
      endedOk = ok;
    });
  }
  // A tiny board: answers rings, greets, and echoes a name.
  void RunBoard(int maxSeconds) {
    bool greeted = false;
    std::string typed;
    // Each pass runs the rig for 10 ms, so 100 passes make a second: RunBoard(30) gives up after
    // 3000.
    for (int i = 0; i < maxSeconds * 100 && !ended; ++i) {
      rig->RunMs(10);
      if (rig->dte.ri) rig->Send("ATA\r");
      if (rig->dte.dcd && !greeted) {
        rig->Send("Welcome! Name? ");
        greeted = true;
      }
      // Input is collected across passes, because a name may arrive in pieces.
      typed += rig->dte.Take();
      if (typed.find("JOHN\r") != std::string::npos) {
        rig->Send("Hi JOHN\x0a\r");
        typed.clear();
      }
      if (!rig->dte.dcd) greeted = false;
    }
  }
  // Declared before the rig, which holds its address, so the rig is destroyed first.
  ScriptedLine line;
  std::unique_ptr<ModemRig> rig;
  bool ended = false, endedOk = false;
};

TEST_F(ScriptedLineTest, PlaysACallerStepByStep) {
  int64_t checkedAt = -1;
  line.Calls()
      .Sees("Name?", 10)
      .Types("JOHN\r")
      .Sees("Hi JOHN", 5)
      .Waits(500)
      .Do([&] { checkedAt = PcNowUs(); })
      .HangsUp();
  RunBoard(30);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(endedOk) << line.Failure();
  EXPECT_FALSE(line.ScriptFailed());
  EXPECT_GT(checkedAt, 0);
  EXPECT_EQ(line.Seen(), "Welcome! Name? Hi JOHN\x0a\r");
  rig->RunMs(100);
  EXPECT_FALSE(rig->dte.dcd);
}

TEST_F(ScriptedLineTest, ReportsWhatTheCallerSawWhenAnExpectationFails) {
  line.Calls().Sees("Name?", 10).Sees("Password:", 3);
  RunBoard(30);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(endedOk);
  // Calls counts as step 1 and the wait for the name prompt as step 2, so the password is step 3.
  EXPECT_NE(line.Failure().find("step 3"), std::string::npos) << line.Failure();
  EXPECT_NE(line.Failure().find("Password:"), std::string::npos);
  EXPECT_NE(line.Failure().find("within 3 s"), std::string::npos);
}

TEST_F(ScriptedLineTest, WaitsForTheModemToHangUp) {
  line.Calls().Sees("Name?", 10).Do([&] { rig->SetDtr(false); }).IsHungUpOn(5);
  RunBoard(30);
  EXPECT_TRUE(endedOk) << line.Failure();
  EXPECT_TRUE(line.HungUpOn());
}

}  // namespace
