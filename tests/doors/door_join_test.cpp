// The door join between the modem's data path and a door's descriptor.
#include "doors/door_join.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "doors/door_run.h"
#include "doors/door_screen_run.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/video.h"
#include "support/modem_rig.h"
#include "support/temp_dir.h"
#include "support/scripted_line.h"

namespace {

// Sets up a connected call for each test: the modem rig has answered the scripted caller, and a
// socket pair carries the door's side. A test types as the caller through line, writes as the door
// to fds[1], and lets the rig run some milliseconds before it looks at the other end.
class DoorJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    // Both ends are nonblocking, so ReadDoor comes back at once with nothing instead of hanging
    // when no byte has reached the door.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    rig = std::make_unique<ModemRig>(&line, &line);
    rig->BoardSetUp();
    line.CallNow();
    rig->RunMs(100);
    rig->Send("ATA\r");
    rig->RunMs(3000);
    ASSERT_TRUE(rig->dte.dcd);
    // Throws away what the modem told the board while answering, so a later Take() shows only
    // bytes that came after the setup.
    rig->dte.Take();
    rig->dte.driverActive = false;  // the board closed the port for the door
  }
  void TearDown() override {
    // A join is local to its test and already gone here; the rig goes next, and the descriptors
    // are closed last.
    rig.reset();
    close(fds[0]);
    close(fds[1]);
  }
  std::string ReadDoor() {
    char buf[256];
    ssize_t n = read(fds[1], buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  ScriptedLine line;
  std::unique_ptr<ModemRig> rig;
  int fds[2];  // [0] the join's end (the pty master), [1] the door
};

TEST_F(DoorJoinTest, JoinsTheCallerToTheDoorAndGivesHimBack) {
  std::string tapped;
  {
    // The inner block ends the join, and the checks after it need the line back with the board.
    DoorJoin join(&rig->modem, fds[0]);
    join.SetOutputTap([&](const uint8_t* d, size_t n) { tapped.append(reinterpret_cast<const char*>(d), n); });
    line.TypeNow("n\r");
    rig->RunMs(10);
    EXPECT_EQ(ReadDoor(), "n\r");
    EXPECT_EQ(rig->dte.Take(), "");
    ASSERT_EQ(write(fds[1], "Quasarfall\r\n", 12), 12);
    rig->RunMs(10);
    EXPECT_EQ(line.Seen(), "Quasarfall\r\n");
    EXPECT_EQ(tapped, "Quasarfall\r\n");
    EXPECT_FALSE(join.LineDropped());
    EXPECT_FALSE(join.OutputEnded());
    // Closes only the door's sending half: the join sees the end of output, while fds[1] can still
    // be read at the end of the test.
    shutdown(fds[1], SHUT_WR);
    EXPECT_TRUE(join.OutputEnded());
  }
  rig->dte.driverActive = true;
  line.TypeNow("m");
  rig->Send("back");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "m");
  EXPECT_EQ(line.Seen(), "Quasarfall\r\nback");
  EXPECT_EQ(ReadDoor(), "");
}

TEST_F(DoorJoinTest, CallerHangingUpLeavesTheDoorsSideAlone) {
  DoorJoin join(&rig->modem, fds[0]);
  line.TypeNow("last");
  line.HangUpNow();
  rig->RunMs(10);
  EXPECT_EQ(ReadDoor(), "last");
  EXPECT_TRUE(join.LineDropped());
  EXPECT_FALSE(rig->dte.dcd);
  // The write still succeeds because fds[0] stays open after the hang-up; the byte must just not
  // reach the caller.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  rig->RunMs(10);
  EXPECT_EQ(line.Seen(), "");
}

// The console shows the door's output while it runs, its status line names
// the door, the caller and the minutes; the board's screen comes back.
TEST_F(DoorJoinTest, ConsoleShowsTheDoorForItsRunAndTheBoardAfterIt) {
  TempDir dir;
  WriteFileBytes("DORINFO1.DEF", "B\r\nS\r\nO\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
                                 "DALLAS, TX\r\n1\r\n100\r\n30\r\n");
  VideoReset();
  ConInit();
  ConWrite("the board's screen");
  const uint8_t* screen = VideoMemory(VideoTextSegment());
  // 80 columns by 25 rows, two bytes a cell, make 4000 bytes.
  std::vector<uint8_t> board(screen, screen + 4000);
  auto row = [&](int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(char(screen[(r * 80 + c) * 2]));
    return s.substr(s.find_first_not_of(' ') == std::string::npos ? 0 : s.find_first_not_of(' '));
  };

  DoorRun run;
  run.file = "QF2.EXE";
  DoorJoin join(&rig->modem, fds[0]);
  {
    DoorScreenRun shown(join, run);
    const std::string out = "\x1b[2J\x1b[1;33mWelcome aboard";
    ASSERT_EQ(write(fds[1], out.data(), out.size()), ssize_t(out.size()));
    rig->RunMs(10);
    EXPECT_EQ(line.Seen(), out);
    EXPECT_EQ(row(1).substr(0, 15), "Welcome aboard ");
    // Each cell is a character and then its attribute, so byte 161 colours the first cell of row
    // 1; 1;33 gives 0x0E, yellow on black.
    EXPECT_EQ(screen[(80 + 0) * 2 + 1], 0x0E);
    EXPECT_EQ(row(0).substr(0, 31), "QF2.EXE for JOHN SMITH, 0 min  ");
    rig->RunMs(3 * 60 * 1000);
    EXPECT_EQ(row(0).substr(0, 29), "QF2.EXE for JOHN SMITH, 3 min");
  }
  // Compared only after shown has been destroyed, which is what brings the board's screen back.
  EXPECT_EQ(std::memcmp(board.data(), screen, board.size()), 0);

  // The second game's caller is on its command line, not in the file.
  run.file = "VREX_PGM.EXE";
  run.commandLine = "!2400 MARY JONES";
  EXPECT_EQ(DoorCallerName(run), "MARY JONES");
  run.commandLine = "";
  EXPECT_EQ(DoorCallerName(run), "JOHN SMITH");
}

}  // namespace
