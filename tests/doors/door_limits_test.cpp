// A door run never keeps the line: doors that never end (a DOS door under
// the real dosbox, a native script that ignores SIGTERM) are stopped after
// the caller hung up, or at the caller's minutes plus the extra time; with
// no dosbox a DOS door is one that could not be started. On the virtual
// clock with shortened limits: the extra time 1 s, the grace after a
// hang-up 3 s, the one after SIGTERM 1 s, and for the time limit a minute
// of 100 ms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "doors/door_run.h"
#include "pc/machine.h"
#include "support/board_harness.h"
#include "support/scripted_calls.h"

namespace {

std::string DosTestDoor() {
  std::ifstream in(std::string(QF_DOS_TEST_DOORS) + "/UARTPOLL.COM", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Never ends, whatever it is told.
const char* const kStubbornScript = "#!/bin/sh\ntrap '' TERM HUP\necho HELLO ANN\nwhile :; do sleep 1; done\n";

class DoorLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { Limits(60000000); }
  void Limits(int64_t minuteUs) {
    DoorLimits limits;
    limits.minuteUs = minuteUs;
    limits.extraUs = 1000000;
    limits.hangUpGraceUs = 3000000;
    limits.killGraceUs = 1000000;
    SetDoorLimits(limits);
  }
  void TearDown() override { SetDoorLimits(DoorLimits{}); }
  void InstallDoor(BoardHarness& b, bool dos) {
    b.WriteFile("QF2.EXE", dos ? DosTestDoor() : std::string(kStubbornScript));
    ASSERT_EQ(chmod(b.Path("QF2.EXE").c_str(), 0755), 0);
  }
  // Ann registers and starts the game, which greets her; the door then
  // never ends (the DOS door is told to hang).
  void IntoTheDoor(BoardHarness& b, bool dos) {
    ScriptedLine& line = b.Line();
    line.Calls();
    ScriptedRegisterAnnLee(line);
    line.Sees("Enter your choice: ").Keys("P\r").Sees("HELLO ANN", 30);
    if (dos) line.Types("\x1bH").Waits(1000);
    line.Do([] { inDoorUs = PcNowUs(); });
  }
  // The board runs in a child process: what it measures comes back in a
  // file of its directory, the virtual time since the door started.
  static void NoteTimeInDoor() {
    std::ofstream("ELAPSED.TXT") << PcNowUs() - inDoorUs;
  }
  static int64_t TimeInDoor(const BoardHarness& b) {
    std::string t = b.ReadFile("ELAPSED.TXT");
    return t.empty() ? -1 : std::stoll(t);
  }
  static inline int64_t inDoorUs = 0;
};

TEST_F(DoorLimitsTest, DoorThatNeverEndsIsStoppedAfterTheCallerHungUp) {
  for (bool dos : {true, false}) {
    SCOPED_TRACE(dos ? "DOS door" : "native door");
    BoardHarness b;
    b.SetUpBoard();
    InstallDoor(b, dos);
    IntoTheDoor(b, dos);
    // The next caller is answered once the door is gone: after the grace
    // (and for the native door, which ignores SIGTERM, the kill grace).
    b.Line().HangsUp().Waits(500).Calls().Sees("ANSI graphics?[Y/N]: ", 20).Do(NoteTimeInDoor).HangsUp();
    b.Console().WaitFor("\xfe Ready for calls").WaitFor("\xfe Ready for calls").FunctionKey(1);
    BoardResult r = b.Run();
    ASSERT_EQ(r.failure, "");
    EXPECT_GE(TimeInDoor(b), 3000000);
    EXPECT_LE(TimeInDoor(b), 3000000 + 1000000 + 10000000);
  }
}

TEST_F(DoorLimitsTest, DoorRunEndsAtTheCallersMinutesAndTheExtraTime) {
  Limits(100000);
  for (bool dos : {true, false}) {
    SCOPED_TRACE(dos ? "DOS door" : "native door");
    BoardHarness b;
    b.SetUpBoard();
    InstallDoor(b, dos);
    IntoTheDoor(b, dos);
    // 30 minutes of 100 ms and 1 s more from the door's start (the DOS door
    // was told to hang a second after its greeting); the native door takes
    // the kill.
    b.Line().Sees("Welcome back, sir.", 20).Do(NoteTimeInDoor).Sees("Enter your choice: ").HangsUp();
    b.Console().WaitFor("\xfe Ready for calls").FunctionKey(1);
    BoardResult r = b.Run();
    ASSERT_EQ(r.failure, "");
    EXPECT_GE(TimeInDoor(b), 2000000);
    EXPECT_LE(TimeInDoor(b), 4000000 + 1000000 + 1000000);
  }
}

TEST_F(DoorLimitsTest, WithoutDosboxADosDoorCannotStartAndTheConsoleSaysWhy) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  BoardHarness b;
  b.SetUpBoard();
  InstallDoor(b, true);
  ScriptedLine& line = b.Line();
  line.Calls();
  ScriptedRegisterAnnLee(line);
  line.Sees("Enter your choice: ").Keys("P\r").Sees("Transporters are non-functional!").Sees("Welcome back, sir.");
  line.Sees("Enter your choice: ").HangsUp();
  b.Console().WaitFor("dosbox is not installed").WaitFor("\xfe Ready for calls").FunctionKey(1);
  BoardResult r = b.Run();
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(r.failure, "");
}

}  // namespace
