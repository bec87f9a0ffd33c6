#include "com_fixture.h"

#include "pc/pic.h"
#include "runtime/exitproc.h"

namespace {

using ComPortTest = ComTest;

TEST_F(ComPortTest, InitSizesTheRingsAndDerivesTheMissingMarks) {
  struct Case {
    int16_t rx, tx, high, repeat, low;
    int16_t rxLast, txLast, wantHigh, wantRepeat, wantLow;
  } cases[] = {
      {8, 8, 0, 0, 0, 7, 7, 3, 0, 1},
      {0, 0, 0, 0, 0, 4095, 1131, 3069, 3681, 1023},
      {-1, -7, -2, -3, -4, 4095, 1131, 3069, 3681, 1023},
      {100, 50, 80, 90, 20, 99, 49, 80, 90, 20},
  };
  for (const Case& c : cases) {
    HeapReset();
    ComInit(c.rx, c.tx, c.high, c.repeat, c.low);
    EXPECT_EQ(RxLast, c.rxLast);
    EXPECT_EQ(TxLast, c.txLast);
    EXPECT_EQ(HighMark, c.wantHigh);
    EXPECT_EQ(RepeatMark, c.wantRepeat);
    EXPECT_EQ(LowMark, c.wantLow);
    EXPECT_EQ(TxWaitUnits, 500);
    EXPECT_FALSE(PortOpen);
    // Both rings come from the board's heap, in whole paragraphs.
    EXPECT_EQ(HeapUsed(), size_t((c.rxLast + 16) / 16 * 16 + (c.txLast + 16) / 16 * 16));
    EXPECT_EQ(static_cast<uint8_t*>(TxBuffer) - RxBuffer, (c.rxLast + 16) / 16 * 16);
  }
}

TEST_F(ComPortTest, CalibrationGivesAboutOneMillisecondPerWaitUnit) {
  int64_t before = PcNowUs();
  uint16_t unit = ComCalibrate();
  int64_t took = PcNowUs() - before;
  // One pass a microsecond: 2/110 of a 54.9 ms tick is about 1000 passes.
  EXPECT_NEAR(unit, 1000, 4);
  // From somewhere in a tick to a tick edge, then one whole tick.
  EXPECT_GT(took, 54900);
  EXPECT_LT(took, 2 * 54926);
}

TEST_F(ComPortTest, OpenTakesOverTheUartTheIrqAndTheVector) {
  uint8_t maskBefore = PortIn(0x21);
  Open();
  EXPECT_TRUE(PortOpen);
  EXPECT_EQ(PortNumber, 1);
  EXPECT_EQ(UartBase, 0x3F8);
  EXPECT_EQ(UartIrq, 4);
  EXPECT_EQ(UartVector, 0x0C);
  EXPECT_EQ(LsrPort, 0x3FD);
  EXPECT_EQ(PicMaskPort, 0x21);
  EXPECT_EQ(SavedPicMask, maskBefore);
  EXPECT_EQ(PortIn(0x21), maskBefore & ~0x10);
  EXPECT_EQ(GetIntVec(0x0C), &ComInterrupt);
  EXPECT_EQ(uart.Mcr(), 0x0B);
  EXPECT_EQ(uart.Ier(), 0x0F & ~0x02);  // THRE switched off again: nothing to send
  EXPECT_EQ(uart.Lcr(), 0x03);
  EXPECT_EQ(uart.Divisor(), 48);
  EXPECT_TRUE(wire.Dtr());
  EXPECT_TRUE(wire.Rts());
  EXPECT_TRUE(RxFlowOpen);
  EXPECT_EQ(PicInService(0), 0);
}

TEST_F(ComPortTest, LineParametersReachDivisorAndLineControl) {
  struct Case {
    uint16_t speed;
    char parity;
    int16_t data, stop;
    uint16_t divisor;
    uint8_t lcr;
    uint16_t lineSpeed;
  } cases[] = {
      {2400, 'N', 8, 1, 48, 0x03, 2400},
      {300, 'N', 8, 1, 384, 0x03, 300},
      {100, 'N', 8, 1, 1047, 0x03, 110},       // below the table: 110
      {65000, 'N', 8, 1, 2, 0x03, 57600},      // above it: 57600
      {19200, 'N', 8, 1, 6, 0x03, 19200},      // BIOS code E0h, then the divisor
      {38400, 'N', 8, 1, 3, 0x03, 38400},
      {57600, 'N', 8, 1, 2, 0x03, 57600},
      {14400, 'N', 8, 1, 12, 0x03, 14400},     // not in the table: runs at 9600
      {1200, 'e', 7, 1, 96, 0x1A, 1200},       // lower case folds
      {1200, 'E', 8, 2, 96, 0x1F, 1200},
      {300, 'O', 8, 2, 384, 0x0F, 300},
      {2400, 'X', 9, 1, 48, 0x03, 2400},       // no parity, 8 bits
      {4800, 'N', 5, 3, 24, 0x00, 4800},       // one stop bit
      {2400, 'M', 7, 1, 48, 0x2A, 2400},
      {2400, 'S', 8, 2, 48, 0x3F, 2400},
      {9600, 's', 6, 0, 12, 0x39, 9600},       // odd stop count: one stop bit
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ComOpen(1, c.speed, c.parity, c.data, c.stop));
    EXPECT_EQ(uart.Divisor(), c.divisor) << c.speed << c.parity;
    EXPECT_EQ(uart.Lcr(), c.lcr) << c.speed << c.parity;
    EXPECT_EQ(LineSpeed, c.lineSpeed);
  }
}

TEST_F(ComPortTest, SetLineChangesOnlyTheLine) {
  Open(2400);
  ComSetLine(1, 1200, 'N', 8, 1);
  EXPECT_EQ(uart.Divisor(), 96);
  EXPECT_EQ(uart.Mcr(), 0x0B);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0);
  EXPECT_TRUE(RxFlowOpen);
  EXPECT_TRUE(PortOpen);
}

TEST_F(ComPortTest, PortNumbersClampToTheNearerEnd) {
  Open();
  EXPECT_TRUE(ComOpen(0, 2400, 'N', 8, 1));
  EXPECT_EQ(PortNumber, 1);
  EXPECT_EQ(UartBase, 0x3F8);
  // The line set-up clamps the same way, so the BIOS programs that port.
  ComSetLine(0, 1200, 'N', 8, 1);
  EXPECT_EQ(uart.Divisor(), 96);
  // Port 9 is COM4, where no UART answers.
  EXPECT_FALSE(ComOpen(9, 2400, 'N', 8, 1));
  EXPECT_EQ(PortNumber, 4);
  EXPECT_EQ(UartBase, 0x2E8);
}

TEST_F(ComPortTest, AnAbsentPortFailsAndThePortOpenBeforeStaysClosedWithDtr) {
  Open();
  EXPECT_FALSE(ComOpen(3, 2400, 'N', 8, 1));
  EXPECT_FALSE(PortOpen);
  EXPECT_TRUE(wire.Dtr());
  EXPECT_EQ(GetIntVec(0x0C), nullptr);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10);
  EXPECT_EQ(uart.Divisor(), 0x0C);  // as found before the first open
}

TEST_F(ComPortTest, AUartWithItsFifosOnFailsThePresenceTestUntouched) {
  uart.SetFifosEnabled(true);
  PortOut(0x3FB, 0x1B);
  EXPECT_FALSE(ComOpen(1, 2400, 'N', 8, 1));
  EXPECT_FALSE(PortOpen);
  EXPECT_EQ(uart.Lcr(), 0x1B);
  EXPECT_EQ(uart.Mcr(), 0x00);
  EXPECT_EQ(PortIn(0x21), 0xB8);
  EXPECT_EQ(GetIntVec(0x0C), nullptr);
}

TEST_F(ComPortTest, CloseRestoresWhatOpenFoundAndSetsDtrAsAsked) {
  struct Case {
    uint8_t mcrFound;
    bool dropDtr;
    uint8_t mcrAfter;
  } cases[] = {
      {0x00, true, 0x00}, {0x00, false, 0x01}, {0x03, true, 0x02},
      {0x0B, false, 0x0B}, {0x09, true, 0x08},
  };
  for (const Case& c : cases) {
    PortOut(0x3FB, 0x80);
    PortOut(0x3F8, 0x60);  // 1200 bps found
    PortOut(0x3F9, 0x00);
    PortOut(0x3FB, 0x1A);
    PortOut(0x3F9, 0x00);
    PortOut(0x3FC, c.mcrFound);
    uint8_t mask = PortIn(0x21);
    Open(2400);
    ComClose(c.dropDtr);
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(uart.Mcr(), c.mcrAfter);
    EXPECT_EQ(wire.Dtr(), (c.mcrAfter & 1) != 0);
    EXPECT_EQ(uart.Lcr(), 0x1A);
    EXPECT_EQ(uart.Divisor(), 0x60);
    EXPECT_EQ(uart.Ier(), 0x00);
    EXPECT_EQ(PortIn(0x21), mask);
    EXPECT_EQ(GetIntVec(0x0C), nullptr);
    EXPECT_FALSE(XoffSent);
    EXPECT_FALSE(RxFlowOpen);
  }
  ComClose(true);  // nothing open: nothing happens
  EXPECT_EQ(uart.Mcr(), 0x08);
}

// Closed with DTR kept (around a door) the call goes on, and so do its
// bytes; closed with DTR dropped the modem hangs up, and bytes meant for
// the caller would reach the modem as commands.
TEST_F(ComPortTest, AByteLeftInTheTransmitRingGoesOutAfterTheNextOpenUnlessTheCloseHungUp) {
  for (bool dropDtr : {false, true}) {
    SCOPED_TRACE(dropDtr ? "DTR dropped" : "DTR kept");
    Open();
    DisableInterrupts();
    ComPutChar('q');
    ComClose(dropDtr);
    Run();
    EXPECT_EQ(wire.TakeSent(), "");
    Open();
    EXPECT_EQ(wire.TakeSent(), dropDtr ? "" : "q");
    EXPECT_EQ(TxCount, 0);
    ComClose(true);
  }
}

// The remote's XOFF stops our output for his call only: the next open,
// and a hang-up, start with the flow running.
TEST_F(ComPortTest, AStopByTheRemoteEndsWithTheCloseThatHangsUpAndAtTheNextOpen) {
  for (bool dropDtr : {false, true}) {
    SCOPED_TRACE(dropDtr ? "DTR dropped" : "DTR kept");
    Open();
    wire.Send("\x13");
    Run();
    ASSERT_TRUE(TxStopped);
    ComPutString("held");
    Run();
    EXPECT_EQ(wire.TakeSent(), "");
    ComClose(dropDtr);
    Open();
    EXPECT_FALSE(TxStopped);
    ComPutString("ATA\r");
    Run();
    EXPECT_EQ(wire.TakeSent(), dropDtr ? "ATA\r" : "heldATA\r");
    ComClose(true);
  }
}

// The caller's last byte, an XOFF, still in the receive register when the
// hang-up closes the port (the routine had no turn to take it): the next
// open must not find it and stop its own output.
TEST_F(ComPortTest, AnXoffLeftInTheReceiverAtTheHangUpStopsNothingAfterIt) {
  Open();
  DisableInterrupts();
  wire.Send("\x13");
  Run();
  ASSERT_FALSE(uart.ReceiverEmpty());
  ComClose(true);
  Open();
  ComPutString("ATZ\r");
  Run();
  EXPECT_FALSE(TxStopped);
  EXPECT_EQ(wire.TakeSent(), "ATZ\r");
}

TEST_F(ComPortTest, ProgramEndClosesAPortStillOpen) {
  SetHaltThrows(true);
  Open();
  EXPECT_THROW(Halt(5), PcHalted);
  SetHaltThrows(false);
  EXPECT_FALSE(PortOpen);
  EXPECT_FALSE(wire.Dtr());
  EXPECT_EQ(GetIntVec(0x0C), nullptr);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10);
  EXPECT_EQ(ExitProc, nullptr);  // the chain was left as found
}

}  // namespace
