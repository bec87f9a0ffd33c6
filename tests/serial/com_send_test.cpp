/*
 * Checks the sending half of the serial driver: characters go into the transmit ring, the
 * interrupt routine moves them to the UART, and the scripted wire records what left. The port is
 * opened at 2400 bps with an 8-byte ring, which is full at seven bytes, so stops and time-outs are
 * quick to reach. Run lets time pass so that the line and the routine can act before a check.
 */
#include "com_fixture.h"

namespace {

class ComSendTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    Open();
  }
};

TEST_F(ComSendTest, BytesGoOutInOrder) {
  ComPutString("ATZ\r");
  ComPutString(PString("ATS0=0M1H0V0E0\r"));
  EXPECT_EQ(wire.Sent(), "ATZ\rATS0=0M1H0V0E0\r");
  EXPECT_EQ(TxCount, 0);
  EXPECT_FALSE(TxTimeout);
}

TEST_F(ComSendTest, AnEmptyStringLeavesTheTransmitInterruptAlone) {
  DisableInterrupts();  // keep the routine from switching it off again
  ComPutString("");
  EXPECT_EQ(uart.Ier() & 0x02, 0);
  ComPutString("x");
  EXPECT_EQ(uart.Ier() & 0x02, 0x02);
  EnableInterrupts();
  EXPECT_EQ(wire.Sent(), "x");
}

TEST_F(ComSendTest, AFullRingUnderXoffDropsTheByteAfterHalfASecond) {
  wire.Send("\x13");
  Run();
  ComPutString("1234567");
  EXPECT_EQ(TxCount, 7);
  int64_t t0 = PcNowUs();
  // XOFF keeps the ring from draining, so '8' waits out all 500 wait units and is then dropped;
  // the seven bytes before it stay queued.
  ComPutChar('8');
  EXPECT_EQ(PcNowUs() - t0, 500LL * WaitUnit);
  EXPECT_TRUE(TxTimeout);
  EXPECT_EQ(TxCount, 7);
  wire.Send("\x11");
  Run();
  EXPECT_EQ(wire.Sent(), "1234567");
  EXPECT_EQ(TxPeak, 7);
}

TEST_F(ComSendTest, AFullRingWaitsForRoomOnAPacedLine) {
  uart.SetPaced(true);
  int64_t t0 = PcNowUs();
  // Twenty bytes exceed the ring, so ComPutString must wait for room several times, each wait
  // staying below the time-out.
  ComPutString("0123456789ABCDEFGHIJ");
  EXPECT_FALSE(TxTimeout);
  Run(100);
  EXPECT_EQ(wire.Sent(), "0123456789ABCDEFGHIJ");
  // 2400 bps: one byte every 4166 us, back to back.
  EXPECT_EQ(wire.SentTimes().back() - t0, 20 * 4166);
}

TEST_F(ComSendTest, TheCtsHandshakeHoldsTheRingUntilCtsComesBack) {
  UseCts = true;
  ComPutString("data");
  Run();
  EXPECT_EQ(wire.Sent(), "");
  EXPECT_EQ(TxCount, 4);
  wire.SetCts(true);
  Run();
  EXPECT_EQ(wire.Sent(), "data");
  EXPECT_EQ(ModemStatus & 0x10, 0x10);
}

TEST_F(ComSendTest, CarrierAndRingFollowTheModemLines) {
  struct Case {
    bool dcd, ignore, carrier;
  } cases[] = {
      {true, false, true}, {false, false, false}, {true, true, true}, {false, true, true},
  };
  for (const Case& c : cases) {
    wire.SetDcd(c.dcd);
    IgnoreCarrier = c.ignore;
    EXPECT_EQ(ComCarrier(), c.carrier);
    EXPECT_EQ(CarrierLost(), !c.carrier);
  }
  wire.SetRi(true);
  EXPECT_TRUE(ComRinging());
  wire.SetRi(false);  // the pause between two rings
  EXPECT_FALSE(ComRinging());
  Run();
  EXPECT_EQ(ModemStatus & 0x80, 0);  // the routine saw the last change
}

}  // namespace
