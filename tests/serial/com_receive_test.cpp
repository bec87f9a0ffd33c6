#include "com_fixture.h"

namespace {

class ComReceiveTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    Open();
  }
};

TEST_F(ComReceiveTest, BoardRingsSendXoffAtTheThirdByteAndXonWhenATakeLeavesOne) {
  wire.Send("ab");
  Run();
  EXPECT_EQ(wire.Sent(), "");
  EXPECT_EQ(RxCount, 2);
  wire.Send("c");
  Run();
  EXPECT_EQ(wire.TakeSent(), "\x13");
  EXPECT_TRUE(XoffSent);
  EXPECT_FALSE(RxFlowOpen);
  EXPECT_EQ(Take(1), "a");
  EXPECT_EQ(wire.Sent(), "");
  EXPECT_EQ(Take(1), "b");
  EXPECT_EQ(wire.TakeSent(), "\x11");
  EXPECT_FALSE(XoffSent);
  EXPECT_TRUE(RxFlowOpen);
  EXPECT_EQ(Take(1), "c");
  EXPECT_EQ(wire.Sent(), "");
  EXPECT_EQ(RxPeak, 3);
}

TEST_F(ComReceiveTest, TheEighthByteIsLostAndReceptionWaitsForTheNextTake) {
  wire.Send("1234567");
  Run();
  EXPECT_EQ(RxCount, 7);
  EXPECT_FALSE(RxOverflow);
  // Sent once, at the third byte: RepeatMark 0 never equals the count.
  EXPECT_EQ(wire.TakeSent(), "\x13");
  wire.Send("8");
  Run();
  EXPECT_TRUE(RxOverflow);
  EXPECT_EQ(LineStatus & 0x02, 0x02);
  EXPECT_EQ(RxCount, 7);
  wire.Send("9");  // blocked: discarded although there is no room problem now
  Run();
  EXPECT_EQ(wire.Pending(), 0u);
  EXPECT_EQ(Take(1), "1");  // the oldest byte; reception resumes
  EXPECT_EQ(LineStatus & 0x02, 0);
  wire.Send("A");
  Run();
  EXPECT_EQ(Take(8), "234567A");
  EXPECT_EQ(wire.Sent(), "\x11");
}

TEST_F(ComReceiveTest, XonAndXoffFromTheRemoteSteerTransmissionAndAreNotStored) {
  wire.Send("\x11" "a\x13" "b");
  Run();
  EXPECT_EQ(Take(8), "ab");
  EXPECT_TRUE(XonSeen);  // an XON while not stopped still counts
  EXPECT_TRUE(XoffSeen);
  EXPECT_TRUE(TxStopped);
  ComPutString("hold");
  Run();
  EXPECT_EQ(wire.Sent(), "");
  wire.Send("\x11");
  Run();
  EXPECT_FALSE(TxStopped);
  EXPECT_EQ(wire.Sent(), "hold");
  // Blocked reception still obeys the remote's flow control.
  wire.Send("1234567" "8" "\x13");
  Run();
  EXPECT_TRUE(TxStopped);
}

TEST_F(ComReceiveTest, WithoutObeyingFlowControlXonAndXoffAreData) {
  ObeyXonXoff = false;
  wire.Send("\x11\x13");
  Run();
  EXPECT_EQ(Take(8), "\x11\x13");
  EXPECT_FALSE(TxStopped);
  EXPECT_FALSE(XoffSeen);
}

TEST_F(ComReceiveTest, AnEmptyTakeGivesZeroAndUnblocksReception) {
  LineStatus = 0x02;
  uint8_t ch = 0x55;
  EXPECT_FALSE(ComGetChar(ch));
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(LineStatus, 0);
}

TEST_F(ComReceiveTest, AnOverrunReportedByTheUartBlocksReceptionUntilATake) {
  DisableInterrupts();
  uart.ReceiveByte('x');
  uart.ReceiveByte('y');  // over the unread one
  EnableInterrupts();
  EXPECT_EQ(LineStatus, 0x02);
  EXPECT_EQ(LineErrors, 0x02);
  EXPECT_EQ(RxCount, 0);  // 'y' came in blocked
  uint8_t ch;
  EXPECT_FALSE(ComGetChar(ch));
  wire.Send("z");
  Run();
  EXPECT_EQ(Take(1), "z");
}

TEST_F(ComReceiveTest, LineErrorsAreRecordedAndOptionallyReplaced) {
  wire.SendWithError('p', 0x04);
  Run();
  EXPECT_EQ(LineStatus, 0x04);
  EXPECT_EQ(Take(1), "p");  // stored as received
  SubstituteErrors = true;
  ErrorChar = '?';
  wire.SendWithError('f', 0x08);
  wire.Send("k");
  Run();
  EXPECT_EQ(Take(2), "?k");
  EXPECT_EQ(LineErrors, 0x0C);
}

TEST_F(ComReceiveTest, WaitReturns256AfterTwoSecondsOrTheByteAsSoonAsItComes) {
  uint16_t ch = 0;
  int64_t t0 = PcNowUs();
  ComGetCharWait(2, ch);
  EXPECT_EQ(ch, 256);
  EXPECT_EQ(PcNowUs() - t0, 2048LL * WaitUnit);
  t0 = PcNowUs();
  wire.SendAt(t0 + 1000000, "Z");
  ComGetCharWait(2, ch);
  EXPECT_EQ(ch, 'Z');
  EXPECT_GE(PcNowUs() - t0, 1000000);
  EXPECT_LE(PcNowUs() - t0, 1000000 + WaitUnit);
  // A byte already waiting is taken without a wait.
  wire.Send("\xff");
  Run();
  t0 = PcNowUs();
  ComGetCharWait(2, ch);
  EXPECT_EQ(ch, 0xFF);
  EXPECT_EQ(PcNowUs(), t0);
}

TEST_F(ComReceiveTest, FlushInputAt2400DiscardsUntilAQuietPass) {
  wire.Send("OK\r");
  Run();
  ASSERT_EQ(RxCount, 3);
  int64_t t0 = PcNowUs();
  ComFlushInput();
  EXPECT_EQ(PcNowUs() - t0, 4 * 4000);
  EXPECT_EQ(RxCount, 0);
  // Fast lines wait 3 ms a pass, and so does a driver that never opened.
  for (uint16_t speed : {uint16_t(19200), uint16_t(0)}) {
    LineSpeed = speed;
    t0 = PcNowUs();
    ComFlushInput();
    EXPECT_EQ(PcNowUs() - t0, 3000);
  }
}

TEST_F(ComReceiveTest, AnXoffAlreadySentIsRepeatedOnlyAtTheRepeatMark) {
  HeapReset();
  ComInit(16, 8, 4, 6, 2);
  Open();
  std::string sentAfter;
  for (char c : std::string("1234567")) {
    wire.Send(std::string(1, c));
    Run();
    sentAfter += wire.TakeSent().empty() ? '.' : 'X';
  }
  EXPECT_EQ(sentAfter, "...X.X.");
}

TEST_F(ComReceiveTest, AModemThatObeysXoffStopsBeforeTheRingFills) {
  wire.ObeyXonXoff(true);
  wire.Send("0123456789");
  Run();
  EXPECT_TRUE(wire.Held());
  EXPECT_EQ(RxCount, 3);
  EXPECT_EQ(Take(2), "01");
  EXPECT_FALSE(wire.Held());  // the XON went out at once
  std::string got;
  while (RxCount > 0 || wire.Pending() > 0) {
    got += Take(8);
    Run();
  }
  EXPECT_EQ(got, "23456789");
  EXPECT_FALSE(RxOverflow);
}

TEST_F(ComReceiveTest, ClosingThePortReleasesARemoteHeldByOurXoff) {
  wire.ObeyXonXoff(true);
  wire.Send("0123456789");
  Run();
  ASSERT_TRUE(wire.Held());
  ComClose(false);
  EXPECT_FALSE(wire.Held());
  EXPECT_EQ(wire.TakeSent(), "\x13\x11");
  // The next open gets what the ring kept and what the remote held back.
  Open();
  std::string got;
  while (RxCount > 0 || wire.Pending() > 0) {
    got += Take(8);
    Run();
  }
  EXPECT_EQ(got, "0123456789");
  // Closed with the flow open, nothing more goes out.
  ASSERT_FALSE(XoffSent);
  wire.TakeSent();
  ComClose(false);
  EXPECT_EQ(wire.TakeSent(), "");
}

TEST_F(ComReceiveTest, AnXoffThatNeverWentOutIsCancelledAtTheLowMark) {
  // Under the CTS handshake with CTS off the XOFF has to wait.
  UseCts = true;
  wire.Send("abc");
  Run();
  EXPECT_TRUE(XoffPending);
  EXPECT_FALSE(wire.Rts());
  EXPECT_EQ(Take(2), "ab");
  EXPECT_FALSE(XoffPending);
  EXPECT_TRUE(RxFlowOpen);
  EXPECT_TRUE(wire.Rts());
  wire.SetCts(true);
  Run();
  EXPECT_EQ(wire.Sent(), "");  // neither the stale XOFF nor an XON
}

TEST_F(ComReceiveTest, AnXonThatCouldNotBeQueuedIsTriedAgainAtTheNextTake) {
  wire.Send("\x13" "abc");  // the remote stops us; our XOFF still goes out
  Run();
  EXPECT_EQ(wire.TakeSent(), "\x13");
  ComPutString("1234567");  // fills the stopped transmit ring
  EXPECT_EQ(Take(1), "a");
  int64_t t0 = PcNowUs();
  EXPECT_EQ(Take(1), "b");  // XON: the ring is full for half a second
  EXPECT_EQ(PcNowUs() - t0, 500LL * WaitUnit);
  EXPECT_TRUE(TxTimeout);
  EXPECT_TRUE(XoffSent);
  EXPECT_FALSE(RxFlowOpen);
  EXPECT_EQ(Take(1), "c");  // still full: dropped again
  EXPECT_TRUE(XoffSent);
  wire.Send("\x11");
  Run();
  EXPECT_EQ(wire.TakeSent(), "1234567");
  uint8_t ch;
  EXPECT_FALSE(ComGetChar(ch));  // an empty take pays the XON owed
  Run();
  EXPECT_EQ(wire.Sent(), "\x11");
  EXPECT_FALSE(XoffSent);
  EXPECT_TRUE(RxFlowOpen);
}

}  // namespace
