// The SSH line's handshakes on the virtual clock, with real connections on
// 127.0.0.x: how long one may wait for its shell, how many may wait, and
// that a line nobody calls has no timed work at all. (Calls over the line
// are driven by real clients in tests/e2e/ssh_caller_test.cpp.)
#include "host/ssh_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "support/loopback_client.h"
#include "support/modem_rig.h"

namespace {

using Client = LoopbackClient;

class SshLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    char tmpl[] = "/tmp/qf-sshline-XXXXXX";
    dir = mkdtemp(tmpl);
    std::string error;
    ASSERT_TRUE(line.Start("127.0.0.1:0", dir + "/qfbbs.sshkey", error)) << error;
    rig = std::make_unique<ModemRig>(&line, &line);
    rig->BoardSetUp();
  }
  void TearDown() override {
    rig.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // A connection that sends its version string and stops there.
  std::unique_ptr<Client> Stalled(const char* from = nullptr) {
    auto c = std::make_unique<Client>(line.LocalPort(), from);
    c->Send("SSH-2.0-stalled\r\n");
    rig->RunMs(20);
    return c;
  }
  static bool Dropped(Client& c) {
    c.Read();
    return c.Eof();
  }

  std::string dir;
  SshLine line;
  std::unique_ptr<ModemRig> rig;
};

TEST_F(SshLineTest, AHandshakeHasThirtySecondsAndAnUncalledLineNoTimedWork) {
  EXPECT_EQ(line.NextEventUs(), kPcNever);
  auto c = Stalled();
  EXPECT_EQ(c->Read().rfind("SSH-2.0-", 0), 0u);
  EXPECT_EQ(line.HandshakeCount(), 1u);
  rig->RunMs(29000);
  EXPECT_FALSE(Dropped(*c));
  rig->RunMs(1100);
  EXPECT_TRUE(Dropped(*c));
  EXPECT_EQ(line.HandshakeCount(), 0u);
  EXPECT_EQ(line.NextEventUs(), kPcNever);
  EXPECT_FALSE(rig->dte.ri);
}

TEST_F(SshLineTest, OneAddressHoldsAtMostEightHandshakesAndAllAddressesThirtyTwo) {
  std::vector<std::unique_ptr<Client>> one;
  for (int i = 0; i < 10; ++i) one.push_back(Stalled("127.0.0.2"));
  EXPECT_EQ(line.HandshakeCount(), kSshMaxHandshakesPerAddress);
  // The oldest from that address gave way.
  EXPECT_TRUE(Dropped(*one[0]));
  EXPECT_TRUE(Dropped(*one[1]));
  for (int i = 2; i < 10; ++i) EXPECT_FALSE(Dropped(*one[i])) << i;

  std::vector<std::unique_ptr<Client>> many;
  for (int i = 0; i < 30; ++i) many.push_back(Stalled(("127.0.1." + std::to_string(i + 1)).c_str()));
  EXPECT_EQ(line.HandshakeCount(), kSshMaxHandshakes);
  // The oldest of all gave way: the first six of the one address.
  for (int i = 2; i < 8; ++i) EXPECT_TRUE(Dropped(*one[i])) << i;
  EXPECT_FALSE(Dropped(*one[8]));
  for (auto& c : many) EXPECT_FALSE(Dropped(*c));
}

}  // namespace
