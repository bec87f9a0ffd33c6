// The modem on a scripted line: commands and results, rings, answering,
// the online data path with its flow control, hang-ups and the door join.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modem/hayes_modem.h"
#include "support/modem_rig.h"
#include "support/scripted_line.h"

namespace {

class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override { PcUseVirtualClock(0); }
  std::unique_ptr<ModemRig> Rig(ModemOptions options = {}) {
    return std::make_unique<ModemRig>(&line, &line, options);
  }
  // Ring, answer with ATA and wait for the connection.
  void Connect(ModemRig& rig) {
    line.CallNow();
    rig.RunMs(100);
    rig.Send("ATA\r");
    rig.RunMs(3000);
    ASSERT_TRUE(rig.dte.dcd);
    rig.dte.Take();
    rig.dte.log.clear();
  }
  ScriptedLine line;
};

struct CommandCase {
  const char* before;  // sent first, its answers dropped
  const char* send;
  const char* expect;
};

TEST_F(ModemTest, CommandsAnswerAsTheTable) {
  const std::vector<CommandCase> cases = {
      // Factory state: echo on, verbal results.
      {"", "ATZ\r", "ATZ\r\r\nOK\r\n"},
      {"", "AT\r", "AT\r\r\nOK\r\n"},
      {"", "ate0\r", "ate0\r\r\nOK\r\n"},
      {"", "xyzAT\r", "xyzAT\r\r\nOK\r\n"},
      // The board's set-up: echoed while echo is still on, then numeric.
      {"", "ATS0=0M1H0V0E0\r", "ATS0=0M1H0V0E0\r0\r"},
      {"ATE0V0\r", "ATM1H0S0=0E0\r", "0\r"},
      {"ATE0V0\r", "ATM0H0S0=0E0\r", "0\r"},
      {"ATE0V0\r", "ATX9\r", "4\r"},
      {"ATE0V0\r", "ATS99=1\r", "4\r"},
      {"ATE0V0\r", "ATS0=256\r", "4\r"},
      {"ATE0V0\r", "ATK\r", "4\r"},
      {"ATE0V0\r", "AT&Z\r", "4\r"},
      {"ATE0V0\r", "ATE1V1Q0M2L3X4B0&C1&D2&K3\\N3%C0&W\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATS7?\r", "\r\n050\r\n\r\nOK\r\n"},
      {"ATE0V0\r", "ATS7?\r", "050\r\n0\r"},
      {"ATE0V0\r", "ATS12=25S12?\r", "025\r\n0\r"},
      {"ATE0V0\r", "ATS9=7?\r", "007\r\n0\r"},
      {"ATE0V0\r", "ATI0\r", "2400\r\n0\r"},
      {"ATE0\r", "ATDT5551234\r", "\r\nNO DIALTONE\r\n"},
      {"ATE0V0\r", "ATDT5551234\r", "6\r"},
      {"ATE0V0X0\r", "ATD1\r", "3\r"},
      {"ATE0V0\r", "ATO\r", "3\r"},
      {"ATE0V0\r", "ATQ1\r", ""},
      {"ATE0V0Q1\r", "ATX9\r", ""},
      // Backspace edits the line; XON and XOFF are never part of it.
      {"ATE0V0\r", "ATX9\x08" "4\r", "0\r"},
      {"ATE0V0\r", "AT\x13I0\x11\r", "2400\r\n0\r"},
      {"ATE0V0\r", "AT01234567890123456789012345678901234567890123\r", "4\r"},
      // A/ repeats the last line at once.
      {"ATE0V0\r", "ATI0\rA/", "2400\r\n0\r2400\r\n0\r"},
      // ATZ brings back the stored profile: &W stored E0 V0 here.
      {"ATE0V0&W\rATE1V1\r", "ATZ\r", "ATZ\r0\r"},
      {"ATE0V0&W\r", "AT&F\r", "\r\nOK\r\n"},
  };
  for (const CommandCase& c : cases) {
    auto rig = Rig();
    rig->Send(c.before);
    rig->RunMs(10);
    rig->dte.Take();
    rig->Send(c.send);
    rig->RunMs(10);
    EXPECT_EQ(rig->dte.Take(), c.expect) << "after \"" << c.before << "\" sending \"" << c.send << "\"";
  }
}

TEST_F(ModemTest, WithDtrOffThePortIsNotListenedTo) {
  auto rig = Rig();
  rig->SetDtr(false);
  rig->Send("ATI0\r");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "");
  rig->SetDtr(true);
  rig->Send("ATE0V0\r");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "ATE0V0\r0\r");
}

TEST_F(ModemTest, RingsInCadenceUntilTheCallerGivesUp) {
  auto rig = Rig();
  rig->BoardSetUp();
  EXPECT_TRUE(rig->dte.dsr);
  EXPECT_TRUE(rig->dte.cts);
  EXPECT_FALSE(rig->dte.ri);
  line.CallNow();
  int64_t start = PcNowUs();
  std::vector<std::pair<int64_t, bool>> edges;  // ms since the call, RI level
  bool ri = false;
  for (int i = 0; i < 140; ++i) {
    rig->RunMs(100);
    if (rig->dte.ri != ri) {
      ri = rig->dte.ri;
      edges.push_back({(PcNowUs() - start) / 1000, ri});
    }
  }
  // On 2 s, off 4 s, from the moment he calls.
  const std::vector<std::pair<int64_t, bool>> expected = {
      {100, true}, {2000, false}, {6000, true}, {8000, false}, {12000, true}, {14000, false}};
  EXPECT_EQ(edges, expected);
  EXPECT_EQ(rig->dte.Take(), "2\r2\r2\r");
  EXPECT_EQ(rig->modem.Register(1), 3);
  line.HangUpNow();
  rig->RunMs(100);
  EXPECT_FALSE(rig->dte.ri);
  rig->RunMs(10000);
  EXPECT_FALSE(rig->dte.ri);
  EXPECT_EQ(rig->dte.Take(), "");
  EXPECT_FALSE(rig->dte.dcd);
}

struct SpeedCase {
  int speed;
  const char* setUp;
  const char* result;
};

TEST_F(ModemTest, AnswerBringsCarrierThenTheResultCode) {
  const std::vector<SpeedCase> cases = {
      {2400, "ATE0V0\r", "10\r"},
      {1200, "ATE0V0\r", "5\r"},
      {300, "ATE0V0\r", "1\r"},
      {2400, "ATE0V1\r", "\r\nCONNECT 2400\r\n"},
      {1200, "ATE0V1\r", "\r\nCONNECT 1200\r\n"},
      {2400, "ATE0V0X0\r", "1\r"},
  };
  for (const SpeedCase& c : cases) {
    ModemOptions options;
    options.connectSpeed = c.speed;
    options.connectTimeMs = 1500;
    auto rig = Rig(options);
    rig->Send(c.setUp);
    rig->RunMs(10);
    line.CallNow();
    rig->RunMs(10);
    rig->dte.log.clear();
    rig->Send("ATA\r");
    rig->RunMs(10);
    EXPECT_FALSE(rig->dte.ri);
    rig->RunMs(1400);
    EXPECT_FALSE(rig->dte.dcd) << c.speed;
    EXPECT_FALSE(line.Connected() && rig->modem.OnlineData());
    rig->RunMs(200);
    EXPECT_TRUE(rig->dte.dcd) << c.speed;
    EXPECT_EQ(rig->dte.log, std::string("<DCD>") + c.result) << c.speed << " " << c.setUp;
    line.HangUpNow();
    rig->RunMs(100);
  }
}

TEST_F(ModemTest, AutoAnswerAfterS0RingsButNotWithDtrOff) {
  auto rig = Rig();
  rig->Send("ATE0V0S0=2\r");
  rig->RunMs(10);
  rig->dte.Take();
  line.CallNow();
  rig->RunMs(9000);  // two rings, then the handshake
  EXPECT_TRUE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.Take(), "2\r2\r10\r");
  line.HangUpNow();
  rig->RunMs(100);
  rig->dte.Take();

  rig->SetDtr(false);
  line.CallNow();
  rig->RunMs(30000);
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_FALSE(line.Connected());
  EXPECT_TRUE(line.CallerPresent());
}

TEST_F(ModemTest, AnswerWithNobodyCallingGivesUpAfterS7UnlessSomeoneCalls) {
  auto rig = Rig();
  rig->Send("ATE0V0S7=5\rATA\r");
  rig->RunMs(4900);
  EXPECT_EQ(rig->dte.Take(), "ATE0V0S7=5\r0\r");
  rig->RunMs(200);
  EXPECT_EQ(rig->dte.Take(), "3\r");
  // Off hook again, and a caller comes in meanwhile: he is answered.
  rig->Send("ATA\r");
  rig->RunMs(1000);
  line.CallNow();
  rig->RunMs(2000);
  EXPECT_TRUE(rig->dte.dcd);
  EXPECT_TRUE(line.Connected());
  EXPECT_EQ(rig->dte.Take(), "10\r");
}

// A caller who hangs up while he is being answered leaves the modem off hook
// until S7, as the board that sent ATA waits that long for a carrier: the
// next caller is picked up then and there, without a ring; with nobody, S7
// ends in NO CARRIER as usual.
TEST_F(ModemTest, ACallerGoneBeforeTheCarrierLeavesTheAnswerToTheNext) {
  for (bool next : {true, false}) {
    SCOPED_TRACE(next ? "a next caller" : "nobody");
    auto rig = Rig();
    rig->BoardSetUp();
    rig->Send("ATS7=10\r");
    line.CallNow();
    rig->RunMs(100);
    rig->Send("ATA\r");
    rig->RunMs(700);
    line.HangUpNow();
    rig->RunMs(100);
    EXPECT_FALSE(rig->dte.dcd);
    EXPECT_EQ(rig->dte.Take(), "0\r2\r");  // no NO CARRIER yet
    if (next) {
      line.CallNow();
      rig->RunMs(1600);
      EXPECT_TRUE(rig->dte.dcd);
      EXPECT_TRUE(line.Connected());
      EXPECT_EQ(rig->dte.Take(), "10\r");
      line.HangUpNow();
      rig->RunMs(100);
    } else {
      rig->RunMs(8700);
      EXPECT_EQ(rig->dte.Take(), "");
      rig->RunMs(500);
      EXPECT_FALSE(rig->dte.dcd);
      EXPECT_EQ(rig->dte.Take(), "3\r");
    }
  }
}

TEST_F(ModemTest, HandshakeLongerThanS7EndsInNoCarrier) {
  ModemOptions options;
  options.connectTimeMs = 4000;
  auto rig = Rig(options);
  rig->Send("ATE0V0S7=3\r");
  line.CallNow();
  rig->RunMs(100);
  rig->Send("ATA\r");
  rig->RunMs(2900);
  EXPECT_EQ(rig->dte.Take(), "ATE0V0S7=3\r0\r2\r");
  rig->RunMs(2000);
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.Take(), "3\r");
  EXPECT_TRUE(line.HungUpOn());
}

TEST_F(ModemTest, CallerNobodyAnswersIsToldSoAfterAMinute) {
  auto rig = Rig();
  rig->BoardSetUp();
  line.CallNow();
  rig->RunMs(59000);
  EXPECT_TRUE(line.CallerPresent());
  EXPECT_EQ(line.Seen(), "");
  EXPECT_EQ(rig->dte.Take(), "2\r2\r2\r2\r2\r2\r2\r2\r2\r2\r");  // a ring every 6 s
  rig->RunMs(1100);
  EXPECT_TRUE(line.HungUpOn());
  EXPECT_EQ(line.Seen(), "No answer. Please call again later.\r\n");
  EXPECT_FALSE(rig->dte.ri);
  rig->RunMs(10000);
  EXPECT_EQ(rig->dte.Take(), "");  // no more rings
  // The next caller rings as usual and is answered.
  Connect(*rig);
  EXPECT_TRUE(rig->dte.dcd);
}

TEST_F(ModemTest, AnyCharacterWhileAnsweringAborts) {
  auto rig = Rig();
  rig->BoardSetUp();
  line.CallNow();
  rig->RunMs(100);
  rig->Send("ATA\r");
  rig->RunMs(500);
  rig->Send("\x11");  // an XON is flow control, not a key
  rig->RunMs(100);
  rig->Send("x");
  rig->RunMs(3000);
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.Take(), "2\r3\r");
  EXPECT_TRUE(line.HungUpOn());
}

TEST_F(ModemTest, OnlineBytesPassBothWaysAndXonXoffHoldTheCaller) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  line.TypeNow("hello\r");
  rig->RunMs(30);  // six bytes at the line's rate, 4.2 ms each
  EXPECT_EQ(rig->dte.Take(), "hello\r");
  rig->Send("Welcome\x0a\r\xb3\xff");
  rig->RunMs(10);
  EXPECT_EQ(line.Seen(), "Welcome\x0a\r\xb3\xff");

  rig->Send("\x13");
  line.TypeNow("abc");
  rig->RunMs(500);
  EXPECT_EQ(rig->dte.Take(), "");
  rig->Send("\x11");
  rig->RunMs(15);
  EXPECT_EQ(rig->dte.Take(), "abc");
  EXPECT_EQ(line.Seen(), "Welcome\x0a\r\xb3\xff");  // the flow control bytes stay on the port's side
}

// The board's driver sends XON within milliseconds of its XOFF; a 13h that
// stands in a screen it sends is no stop of a second and more.
TEST_F(ModemTest, AStopThatNoXonFollowsEndsAfterASecond) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->Send("Welcome \x13\x0a\r");
  line.TypeNow("abc");
  rig->RunMs(990);
  EXPECT_EQ(rig->dte.Take(), "");
  rig->RunMs(20);
  EXPECT_EQ(rig->dte.Take(), "abc");
  // A later XOFF holds for its own second, and its XON ends it at once.
  rig->Send("\x13");
  line.TypeNow("de");
  rig->RunMs(600);
  rig->Send("\x13");
  rig->RunMs(600);
  EXPECT_EQ(rig->dte.Take(), "");
  rig->Send("\x11");
  rig->RunMs(20);
  EXPECT_EQ(rig->dte.Take(), "de");
}

TEST_F(ModemTest, XoffHoldsTheCallerButNotTheModemsOwnAnswers) {
  auto rig = Rig();
  rig->BoardSetUp();
  rig->Send("\x13");  // the board's ring is full
  rig->Send("AT\r");
  rig->RunMs(100);
  EXPECT_EQ(rig->dte.Take(), "0\r");  // the answer is not left queued behind the XOFF
  line.CallNow();
  rig->RunMs(100);
  rig->Send("ATA\r");
  rig->RunMs(3000);
  ASSERT_TRUE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.Take(), "2\r10\r");  // the ring and the connect result
  rig->Send("\x13");  // full again
  line.TypeNow("abc");
  rig->RunMs(500);
  EXPECT_EQ(rig->dte.Take(), "");  // the caller's data waits for the XON
  rig->Send("\x11");
  rig->RunMs(15);
  EXPECT_EQ(rig->dte.Take(), "abc");
}

TEST_F(ModemTest, OneByteAtATimeIntoAnEmptyReceiver) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->dte.holdRbr = true;
  rig->dte.rbrFull = false;
  line.TypeNow("xyz");
  rig->RunMs(100);
  EXPECT_EQ(rig->dte.Take(), "x");
  rig->RunMs(100);
  EXPECT_EQ(rig->dte.Take(), "");
  rig->dte.ReadRbr();
  rig->RunMs(1);
  EXPECT_EQ(rig->dte.Take(), "y");
  rig->dte.ReadRbr();
  rig->RunMs(1);
  EXPECT_EQ(rig->dte.Take(), "");  // the next one is a byte time behind
  rig->RunMs(4);
  EXPECT_EQ(rig->dte.Take(), "z");
}

// The caller's bytes reach the port at the line's rate whether the line is
// paced or not; only the paced line holds back the modem's own answers.
TEST_F(ModemTest, CallerBytesComeAtTheConnectSpeedAlways) {
  for (bool pace : {false, true}) {
    ModemOptions options;
    options.pace = pace;
    options.connectSpeed = 1200;
    auto rig = Rig(options);
    rig->dte.bps = 1200;  // the port set to the connect speed, as the board does
    rig->BoardSetUp();
    Connect(*rig);
    rig->dte.bytes = 0;
    rig->dte.minGapUs = INT64_MAX;
    int64_t start = PcNowUs();
    line.TypeNow(std::string(120, 'a'));
    rig->RunMs(2000);
    EXPECT_EQ(rig->dte.Take(), std::string(120, 'a')) << pace;
    // Ten bit times a byte at 1200 bit/s: 120 bytes take a second.
    EXPECT_GE(rig->dte.minGapUs, 8333) << pace;
    EXPECT_GE(rig->dte.lastByteUs - start, 119 * 8333) << pace;
    EXPECT_LE(rig->dte.lastByteUs - start, 1010000) << pace;
    // Back in command mode (the caller gone), "OK" comes at once unless paced.
    line.HangUpNow();
    rig->RunMs(100);
    rig->dte.Take();
    rig->dte.bytes = 0;
    rig->dte.minGapUs = INT64_MAX;
    rig->Send("AT\r");
    rig->RunMs(100);
    EXPECT_EQ(rig->dte.Take(), "0\r") << pace;
    if (pace) {
      EXPECT_GE(rig->dte.minGapUs, 8333);
    } else {
      EXPECT_EQ(rig->dte.minGapUs, 0);
    }
  }
}

TEST_F(ModemTest, DtrDropHangsUp) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->Send("Goodbye");
  rig->SetDtr(false);
  rig->RunMs(10);
  EXPECT_TRUE(line.HungUpOn());
  EXPECT_EQ(line.Seen(), "Goodbye");
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.log, "<dcd>3\r");
  // Back in command mode, ready for the next call.
  rig->SetDtr(true);
  rig->Send("ATM1H0S0=0E0\r");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "3\r0\r");
}

TEST_F(ModemTest, CallerHangingUpDropsCarrierAfterHisLastByte) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->Send("\x13");  // the board's ring is full
  line.TypeNow("bye");
  line.HangUpNow();
  rig->RunMs(500);
  EXPECT_TRUE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.log, "");
  rig->Send("\x11");
  rig->RunMs(10);
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.log, "bye<dcd>3\r");
  EXPECT_FALSE(line.CallerPresent());
}

// The idle limit counts from the caller's last byte; 0 turns it off. The
// caller is told why before the line drops (the line takes no bytes after).
TEST_F(ModemTest, ACallerSilentForTheIdleLimitIsHungUpOn) {
  struct Case {
    int limitMin;
    int64_t quietMs;  // after his last byte
    bool dropped;
    const char* told;  // what the line sent him
  };
  const Case cases[] = {
      {15, 15 * 60000 - 100, false, ""},
      {15, 15 * 60000 + 100, true, "\r\nNo key for 15 minutes: the line is hung up.\r\n"},
      {1, 60000 + 100, true, "\r\nNo key for 1 minute: the line is hung up.\r\n"},
      {0, 24 * 60 * 60000, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limitMin) + " min, quiet " + std::to_string(c.quietMs) + " ms");
    ScriptedLine fresh;
    ModemOptions options;
    options.idleLimitMin = c.limitMin;
    ModemRig rig(&fresh, &fresh, options);
    rig.BoardSetUp();
    fresh.CallNow();
    rig.RunMs(100);
    rig.Send("ATA\r");
    rig.RunMs(3000);
    ASSERT_TRUE(rig.dte.dcd);
    rig.RunMs(c.limitMin ? c.limitMin * 60000 - 5000 : 60000);
    fresh.TypeNow("k");  // heard: the count starts again
    rig.RunMs(1);
    rig.dte.log.clear();
    rig.RunMs(c.quietMs);
    EXPECT_EQ(rig.dte.dcd, !c.dropped);
    EXPECT_EQ(fresh.HungUpOn(), c.dropped);
    EXPECT_EQ(rig.dte.log, c.dropped ? "<dcd>3\r" : "");
    EXPECT_EQ(fresh.Seen(), c.told);
  }
}

TEST_F(ModemTest, NoEscapeUnlessAnEscapeCharacterIsSet) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->RunMs(1100);
  rig->Send("+++");
  rig->RunMs(1100);
  EXPECT_TRUE(rig->modem.OnlineData());
  EXPECT_EQ(rig->dte.Take(), "");
}

TEST_F(ModemTest, EscapeNeedsTheGuardTimesAndAtoGoesBack) {
  auto rig = Rig();
  rig->BoardSetUp();
  rig->Send("ATS2=43\r");
  rig->RunMs(10);
  rig->dte.Take();
  Connect(*rig);
  // Inside text, "+++" is data.
  rig->Send("a+++");
  rig->RunMs(2000);
  EXPECT_TRUE(rig->modem.OnlineData());
  rig->Send("+++b");
  rig->RunMs(2000);
  EXPECT_TRUE(rig->modem.OnlineData());
  // A second of quiet before and after.
  rig->Send("+++");
  rig->RunMs(900);
  EXPECT_TRUE(rig->modem.OnlineData());
  rig->RunMs(200);
  EXPECT_FALSE(rig->modem.OnlineData());
  EXPECT_EQ(rig->dte.Take(), "0\r");
  EXPECT_TRUE(rig->dte.dcd);
  EXPECT_EQ(line.Seen(), "a++++++b+++");
  // The caller's bytes wait while the modem is in command mode.
  line.TypeNow("k");
  rig->Send("ATO\r");
  rig->RunMs(10);
  EXPECT_TRUE(rig->modem.OnlineData());
  EXPECT_EQ(rig->dte.Take(), "10\rk");
  // ATH from command mode ends the call.
  rig->RunMs(1100);
  rig->Send("+++");
  rig->RunMs(1100);
  rig->Send("ATH\r");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "0\r0\r");
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_TRUE(line.HungUpOn());
}

TEST_F(ModemTest, XoffIsForgottenWhenADriverTakesThePortAgain) {
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->Send("\x13");
  rig->dte.driverActive = false;  // closed with DTR held
  rig->RunMs(10);
  rig->dte.driverActive = true;   // opened again: its flow is open
  line.TypeNow("q");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "q");
}

// The data path lent to a door run: the board's port is left out while it
// is taken, and the door hears of the call's end.
TEST_F(ModemTest, LendsTheCallersDataPathToADoorAndTakesItBack) {
  auto rig = Rig();
  rig->BoardSetUp();
  EXPECT_FALSE(rig->modem.DoorLineAvailable());
  Connect(*rig);
  EXPECT_FALSE(rig->modem.DoorLineAvailable());  // the board still has the port
  rig->dte.driverActive = false;
  EXPECT_TRUE(rig->modem.DoorLineAvailable());

  rig->modem.DoorTake();
  line.TypeNow("n\r");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "");
  uint8_t buf[16];
  ASSERT_EQ(rig->modem.DoorReadable(), 2u);
  ASSERT_EQ(rig->modem.DoorRead(buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "n\r");
  rig->modem.DoorWrite(reinterpret_cast<const uint8_t*>("Quasarfall\r\n"), 12);
  rig->Send("x");  // the port has no say on the line meanwhile
  rig->RunMs(10);
  EXPECT_EQ(line.Seen(), "Quasarfall\r\n");
  EXPECT_FALSE(rig->modem.DoorLineDropped());
  rig->modem.DoorRelease();

  rig->dte.driverActive = true;
  line.TypeNow("m");
  rig->Send("back");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "m");
  EXPECT_EQ(line.Seen(), "Quasarfall\r\nback");
}

class DoorCallEndTest : public ModemTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DoorCallEndTest, CallEndingDuringADoorIsReported) {
  const bool doorHangsUp = GetParam();
  auto rig = Rig();
  rig->BoardSetUp();
  Connect(*rig);
  rig->dte.driverActive = false;
  rig->modem.DoorTake();
  if (doorHangsUp) {
    rig->modem.DoorHangUp();
  } else {
    line.TypeNow("last");
    line.HangUpNow();
    rig->RunMs(1);
    // The caller's last bytes stay readable until the door took them.
    uint8_t buf[8];
    EXPECT_EQ(rig->modem.DoorRead(buf, sizeof buf), 4u);
  }
  rig->RunMs(10);
  EXPECT_TRUE(rig->modem.DoorLineDropped());
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_FALSE(rig->modem.DoorLineAvailable());
  EXPECT_EQ(rig->modem.DoorReadable(), 0u);
  if (doorHangsUp) {
    EXPECT_TRUE(line.HungUpOn());
  }
  rig->modem.DoorRelease();
}

INSTANTIATE_TEST_SUITE_P(EitherSide, DoorCallEndTest, ::testing::Values(false, true));

}  // namespace
