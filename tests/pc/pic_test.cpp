#include "pc/pic.h"

#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/ports.h"

namespace {

class PicTest : public ::testing::Test {
 protected:
  // Port accesses are delivery points: keep the processor from taking the
  // requests these tests look at.
  void SetUp() override {
    DisableInterrupts();
    PicReset();
    PortOut(0x21, 0x00);  // everything unmasked unless a test says otherwise
    PortOut(0xA1, 0x00);
  }
  void TearDown() override {
    for (int irq = 0; irq < 16; ++irq) PicSetIrqLine(irq, false);
    PicReset();
    EnableInterrupts();
  }
};

TEST_F(PicTest, PowerOnMasksLeaveTheSerialIrqsMasked) {
  PicReset();
  EXPECT_EQ(PortIn(0x21), 0xB8);
  EXPECT_EQ(PortIn(0xA1), 0x9D);
  EXPECT_EQ(PicMask(0) & 0x18, 0x18);  // IRQ 3 and 4
  EXPECT_EQ(PicMask(0) & 0x07, 0x00);  // timer, keyboard, cascade
}

TEST_F(PicTest, OnlyARisingEdgeRequests) {
  PicSetIrqLine(4, true);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x0C);
  EXPECT_EQ(PicInService(0), 0x10);
  PortOut(0x20, 0x20);
  // The line is still high: no new edge, no new request.
  EXPECT_FALSE(PicInterruptPending());
  PicSetIrqLine(4, true);
  EXPECT_FALSE(PicInterruptPending());
  PicSetIrqLine(4, false);
  PicSetIrqLine(4, true);
  EXPECT_TRUE(PicInterruptPending());
}

TEST_F(PicTest, ALineThatFallsBeforeTheAcknowledgeWithdrawsItsRequest) {
  PicSetIrqLine(3, true);
  PicSetIrqLine(3, false);
  EXPECT_FALSE(PicInterruptPending());
  EXPECT_EQ(PicRequest(0), 0x00);
}

TEST_F(PicTest, AMaskedRequestWaitsUntilUnmasked) {
  PortOut(0x21, 0x10);
  PicSetIrqLine(4, true);
  EXPECT_FALSE(PicInterruptPending());
  EXPECT_EQ(PicRequest(0), 0x10);
  PortOut(0x21, 0x00);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x0C);
}

TEST_F(PicTest, InServiceBlocksEqualAndLowerPriorityUntilEoi) {
  PicSetIrqLine(3, true);
  EXPECT_EQ(PicAcknowledge(), 0x0B);
  PicSetIrqLine(4, true);  // lower priority than 3
  EXPECT_FALSE(PicInterruptPending());
  PicSetIrqLine(1, true);  // higher priority nests
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x09);
  EXPECT_EQ(PicInService(0), 0x0A);
  // Non-specific EOI ends the highest in service first: IRQ 1, then 3.
  PortOut(0x20, 0x20);
  EXPECT_EQ(PicInService(0), 0x08);
  EXPECT_FALSE(PicInterruptPending());
  PortOut(0x20, 0x20);
  EXPECT_EQ(PicInService(0), 0x00);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x0C);
}

TEST_F(PicTest, LowestNumberWinsAmongRequests) {
  PicSetIrqLine(4, true);
  PicSetIrqLine(3, true);
  EXPECT_EQ(PicAcknowledge(), 0x0B);
  PortOut(0x20, 0x20);
  EXPECT_EQ(PicAcknowledge(), 0x0C);
}

TEST_F(PicTest, SlaveIrqsComeThroughTheCascade) {
  PicSetIrqLine(11, true);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x73);
  EXPECT_EQ(PicInService(1), 0x08);
  EXPECT_EQ(PicInService(0), 0x04);
  // A second slave request waits for both EOIs.
  PicSetIrqLine(12, true);
  EXPECT_FALSE(PicInterruptPending());
  PortOut(0xA0, 0x20);
  EXPECT_FALSE(PicInterruptPending());
  PortOut(0x20, 0x20);
  EXPECT_TRUE(PicInterruptPending());
  EXPECT_EQ(PicAcknowledge(), 0x74);
  // Masking the slave's line at A1h hides it from the master too.
  PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
  PortOut(0xA1, 0x02);
  PicSetIrqLine(9, true);
  EXPECT_FALSE(PicInterruptPending());
  // The bus's IRQ 2 is the slave's IR1 on an AT.
  PicSetIrqLine(9, false);
  PortOut(0xA1, 0x00);
  PicSetIrqLine(2, true);
  EXPECT_EQ(PicAcknowledge(), 0x71);
}

TEST_F(PicTest, Ocw3SelectsIrrOrIsrOnTheCommandPort) {
  PicSetIrqLine(4, true);
  PicSetIrqLine(3, true);
  PicAcknowledge();
  EXPECT_EQ(PortIn(0x20), 0x10);  // IRR after reset
  PortOut(0x20, 0x0B);
  EXPECT_EQ(PortIn(0x20), 0x08);  // ISR
  PortOut(0x20, 0x0A);
  EXPECT_EQ(PortIn(0x20), 0x10);
  PortOut(0x20, 0x63);  // specific EOI for IRQ 3
  EXPECT_EQ(PicInService(0), 0x00);
}

TEST_F(PicTest, InitSequenceSetsTheVectorBaseAndClearsTheMask) {
  PortOut(0x20, 0x11);  // ICW1: edge, cascade, ICW4 follows
  PortOut(0x21, 0x50);  // ICW2: vector base 50h
  PortOut(0x21, 0x04);  // ICW3
  PortOut(0x21, 0x01);  // ICW4
  EXPECT_EQ(PortIn(0x21), 0x00);
  PortOut(0x21, 0xEF);  // OCW1 after the sequence is the mask again
  EXPECT_EQ(PicMask(0), 0xEF);
  PicSetIrqLine(4, true);
  EXPECT_EQ(PicAcknowledge(), 0x54);
}

// An interrupt nobody hooked is acknowledged as a BIOS does, at the slave
// too for IRQ 8-15, and its vector reads as empty however it was left.
TEST_F(PicTest, TheDefaultHandlerAcknowledgesAnInterruptNobodyHooked) {
  struct Case {
    int irq;
    uint8_t vector;
  } cases[] = {{4, 0x0C}, {10, 0x72}};
  for (const Case& c : cases) {
    SetIntVec(c.vector, [] {});
    SetIntVec(c.vector, nullptr);
    EXPECT_EQ(GetIntVec(c.vector), nullptr) << "IRQ " << c.irq;
    PicSetIrqLine(c.irq, true);
    EnableInterrupts();
    DisableInterrupts();
    EXPECT_EQ(PicInService(0), 0x00) << "IRQ " << c.irq;
    EXPECT_EQ(PicInService(1), 0x00) << "IRQ " << c.irq;
    PicSetIrqLine(c.irq, false);
  }
}

}  // namespace
