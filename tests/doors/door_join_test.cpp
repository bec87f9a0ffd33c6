// The door join between the modem's data path and a door's descriptor.
#include "doors/door_join.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/modem_rig.h"
#include "support/scripted_line.h"

namespace {

class DoorJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    rig = std::make_unique<ModemRig>(&line, &line);
    rig->BoardSetUp();
    line.CallNow();
    rig->RunMs(100);
    rig->Send("ATA\r");
    rig->RunMs(3000);
    ASSERT_TRUE(rig->dte.dcd);
    rig->dte.Take();
    rig->dte.driverActive = false;  // the board closed the port for the door
  }
  void TearDown() override {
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
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  rig->RunMs(10);
  EXPECT_EQ(line.Seen(), "");
}

}  // namespace
