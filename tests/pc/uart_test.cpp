#include "pc/uart.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "support/scripted_wire.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t RBR = kBase, IER = kBase + 1, IIR = kBase + 2, LCR = kBase + 3, MCR = kBase + 4,
                   LSR = kBase + 5, MSR = kBase + 6, SCR = kBase + 7;

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    DisableInterrupts();  // the 8259's requests stay visible
    PicReset();
    PortOut(0x21, 0x00);
  }
  void TearDown() override {
    PicReset();
    EnableInterrupts();
  }
  Uart8250 uart{kBase, 4};
  ScriptedWire wire{uart};
};

TEST_F(UartTest, IirReportsCausesInPriorityOrderAndEachClearsItsOwnWay) {
  PortOut(IER, 0x0F);
  PortIn(IIR);                  // THRE is raised by the IER write; take it
  uart.ReceiveError(0x08);      // framing error with the byte
  uart.ReceiveByte('A');
  wire.SetDcd(true);
  PortOut(IER, 0x0F);           // THRE raised again
  EXPECT_EQ(PortIn(IIR), 0x06);
  EXPECT_EQ(PortIn(LSR) & 0x1F, 0x09);  // DR + FE
  EXPECT_EQ(PortIn(IIR), 0x04);
  EXPECT_EQ(PortIn(RBR), 'A');
  EXPECT_EQ(PortIn(IIR), 0x02);  // reading it as the cause clears THRE
  EXPECT_EQ(PortIn(IIR), 0x00);
  EXPECT_EQ(PortIn(MSR), 0x88);  // DCD and its delta
  EXPECT_EQ(PortIn(IIR), 0x01);
  EXPECT_EQ(PortIn(LSR), 0x60);
}

TEST_F(UartTest, ThreRaisedByIerOrEmptyingAndClearedByIirOrThrWrite) {
  EXPECT_EQ(PortIn(IIR), 0x01);
  PortOut(IER, 0x02);
  EXPECT_EQ(uart.PeekIir(), 0x02);
  PortOut(RBR, 'x');  // the write clears it; unpaced, the byte leaves at once
  EXPECT_EQ(wire.Sent(), "x");
  EXPECT_EQ(uart.PeekIir(), 0x02);  // the holding register emptied again
  EXPECT_EQ(PortIn(IIR), 0x02);
  EXPECT_EQ(PortIn(IIR), 0x01);
  // A higher cause reported instead does not clear THRE.
  PortOut(IER, 0x03);
  uart.ReceiveByte('r');
  EXPECT_EQ(PortIn(IIR), 0x04);
  PortIn(RBR);
  EXPECT_EQ(PortIn(IIR), 0x02);
  // Clearing IER bit 1 hides it; setting it with THR empty raises it anew.
  PortOut(IER, 0x01);
  EXPECT_EQ(PortIn(IIR), 0x01);
  PortOut(IER, 0x03);
  EXPECT_EQ(PortIn(IIR), 0x02);
}

TEST_F(UartTest, ModemStatusDeltasSetOnChangesAndClearedOnRead) {
  struct Case {
    bool cts, dsr, ri, dcd;
    uint8_t msr;
  } cases[] = {
      {true, false, false, false, 0x11},   // CTS on: DCTS
      {true, true, false, false, 0x32},    // DSR on: DDSR
      {true, true, true, false, 0x70},     // RI rises: no TERI
      {true, true, false, false, 0x34},    // RI falls: TERI
      {true, true, false, true, 0xB8},     // DCD on: DDCD
      {false, false, false, false, 0x0B},  // all off: DCTS DDSR DDCD
  };
  for (const Case& c : cases) {
    wire.SetLines(c.cts, c.dsr, c.ri, c.dcd);
    EXPECT_EQ(PortIn(MSR), c.msr);
    EXPECT_EQ(PortIn(MSR), c.msr & 0xF0);
  }
  PortOut(IER, 0x08);
  PortOut(MCR, 0x08);
  wire.SetCts(true);
  EXPECT_TRUE(uart.IrqLine());
  PortIn(MSR);
  EXPECT_FALSE(uart.IrqLine());
}

TEST_F(UartTest, AByteOverAnUnreadOneIsAnOverrun) {
  EXPECT_TRUE(uart.ReceiverEmpty());
  uart.ReceiveByte('1');
  EXPECT_FALSE(uart.ReceiverEmpty());
  uart.ReceiveByte('2');
  PortOut(IER, 0x05);
  EXPECT_EQ(PortIn(IIR), 0x06);
  EXPECT_EQ(PortIn(LSR), 0x63);  // DR, OE, THRE, TEMT
  EXPECT_EQ(PortIn(LSR), 0x61);  // OE cleared by the read
  EXPECT_EQ(PortIn(RBR), '2');
  EXPECT_TRUE(uart.ReceiverEmpty());
  uart.ReceiveError(0x10);  // break
  uart.ReceiveByte(0);
  EXPECT_EQ(PortIn(LSR), 0x71);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  PortOut(IER, 0x01);
  uart.ReceiveByte('a');
  EXPECT_FALSE(uart.IrqLine());
  EXPECT_EQ(PicRequest(0), 0x00);
  PortOut(MCR, 0x08);
  EXPECT_TRUE(uart.IrqLine());
  EXPECT_EQ(PicRequest(0), 0x10);
  PortOut(MCR, 0x00);
  EXPECT_FALSE(uart.IrqLine());
  EXPECT_FALSE(uart.InterruptsOn());
  PortOut(MCR, 0x0B);
  EXPECT_TRUE(uart.InterruptsOn());
  EXPECT_TRUE(wire.Dtr());
  EXPECT_TRUE(wire.Rts());
}

TEST_F(UartTest, DivisorLatchScratchAndAbsentPorts) {
  PortOut(LCR, 0x83);
  PortOut(RBR, 0x30);
  PortOut(IER, 0x00);
  EXPECT_EQ(PortIn(RBR), 0x30);
  PortOut(LCR, 0x03);
  EXPECT_EQ(uart.Divisor(), 0x30);
  EXPECT_EQ(uart.Bps(), 2400u);
  EXPECT_EQ(PortIn(IER), 0x00);
  EXPECT_TRUE(wire.Sent().empty());  // divisor writes are not data
  // The latch set and cleared on the chip itself, not through the bus,
  // while the bus reaches this UART's IER and data ports without a call.
  PortOut(IER, 0x05);
  uart.Out(LCR, 0x80);
  EXPECT_EQ(PortIn(IER), 0x00);  // DLM
  PortOut(IER, 0x01);
  PortOut(RBR, 0x80);
  uart.Out(LCR, 0x03);
  EXPECT_EQ(uart.Divisor(), 0x0180);
  EXPECT_EQ(PortIn(IER), 0x05);
  EXPECT_TRUE(wire.Sent().empty());
  PortOut(SCR, 0x5A);
  EXPECT_EQ(PortIn(SCR), 0x5A);
  // COM3 and COM4 have no UART: a floating bus.
  EXPECT_EQ(PortIn(0x3EA), 0xFF);
  EXPECT_EQ(PortIn(0x2EA), 0xFF);
  uart.SetFifosEnabled(true);
  EXPECT_EQ(PortIn(IIR), 0xC1);
}

TEST_F(UartTest, LoopBackTurnsTheTransmitterAndOutputsBackIn) {
  PortOut(MCR, 0x1F);
  EXPECT_FALSE(wire.Dtr());  // outputs held inactive
  EXPECT_EQ(PortIn(MSR) & 0xF0, 0xF0);
  PortOut(RBR, 'L');
  EXPECT_TRUE(wire.Sent().empty());
  EXPECT_EQ(PortIn(LSR) & 0x01, 0x01);
  EXPECT_EQ(PortIn(RBR), 'L');
  uart.ReceiveByte('w');  // the line is not listened to
  EXPECT_TRUE(uart.ReceiverEmpty());
  PortOut(MCR, 0x0B);
  EXPECT_TRUE(wire.Dtr());
}

TEST_F(UartTest, PacedTransmitTakesTenBitTimesPerByte) {
  uart.SetPaced(true);
  PortOut(LCR, 0x83);
  PortOut(RBR, 48);  // 2400 bps
  PortOut(IER, 0);
  PortOut(LCR, 0x03);
  PortOut(RBR, 'a');  // straight into the shift register
  EXPECT_EQ(PortIn(LSR) & 0x60, 0x20);
  PortOut(RBR, 'b');  // waits in THR
  EXPECT_EQ(PortIn(LSR) & 0x60, 0x00);
  Delay(20);
  EXPECT_EQ(wire.Sent(), "ab");
  EXPECT_EQ(PortIn(LSR) & 0x60, 0x60);
  ASSERT_EQ(wire.SentTimes().size(), 2u);
  EXPECT_EQ(wire.SentTimes()[0], 4166);
  EXPECT_EQ(wire.SentTimes()[1], 2 * 4166);
}

}  // namespace

namespace {

TEST(UartLifetime, AReplacementBuiltFirstKeepsThePorts) {
  auto first = std::make_unique<Uart8250>(0x2F8, 3);
  PortOut(0x2FF, 0x11);
  first = std::make_unique<Uart8250>(0x2F8, 3);  // new one built, then the old destroyed
  PortOut(0x2FF, 0x22);
  EXPECT_EQ(first->Scr(), 0x22);
  EXPECT_EQ(PortIn(0x2FF), 0x22);
  first.reset();
  EXPECT_EQ(PortIn(0x2FF), 0xFF);
}

// The bus reaches the UART last accessed without its slots; that must
// always be the UART the slots name: two UARTs used in turn each keep
// their own registers, and a UART let go is not reached any more.
TEST(UartLifetime, TheUartReachedDirectlyIsTheOneClaimingThePorts) {
  PcUseVirtualClock(0);
  auto a = std::make_unique<Uart8250>(kBase, 4);
  auto b = std::make_unique<Uart8250>(uint16_t(0x2F8), 3);
  for (uint8_t i = 0; i < 4; ++i) {
    PortOut(SCR, uint8_t(0x10 + i));
    PortOut(0x2F9, 0x01);  // IER
    PortOut(0x2FF, uint8_t(0x20 + i));
    PortOut(IER, 0x02);
    EXPECT_EQ(PortIn(IER), 0x02);
    EXPECT_EQ(PortIn(0x2F9), 0x01);
    EXPECT_EQ(PortIn(SCR), 0x10 + i);
    EXPECT_EQ(PortIn(0x2FF), 0x20 + i);
  }
  EXPECT_EQ(a->Ier(), 0x02);
  EXPECT_EQ(b->Ier(), 0x01);
  b.reset();  // b was reached last
  EXPECT_EQ(PortIn(0x2FA), 0xFF);
  PortOut(0x2F8, 'x');
  EXPECT_EQ(PortIn(0x2F9), 0xFF);
  EXPECT_EQ(PortIn(IIR), 0x02);  // a's THRE, enabled above
  a.reset();
  EXPECT_EQ(PortIn(IIR), 0xFF);
}

}  // namespace

// A port read is no interrupt delivery point (ports.h). That holds only while
// no register raises a request when it is read: every port of the UART and
// the 8259s, read twice over, in every mix of pending conditions, enables,
// gating, loop-back, a full holding register and the divisor latch.
TEST(PortReads, NoReadRaisesAnInterruptRequest) {
  PcUseVirtualClock(0);
  DisableInterrupts();
  const uint16_t ports[] = {RBR, IER, IIR, LCR, MCR, LSR, MSR, SCR, 0x20, 0x21, 0xA0, 0xA1};
  for (int mix = 0; mix < 256; ++mix) {
    PicReset();
    PortOut(0x21, 0x00);
    PortOut(0xA0, 0x0B);  // OCW3: the slave's command port reads its ISR
    auto uart = std::make_unique<Uart8250>(kBase, 4);
    uart->SetPaced((mix & 0x20) != 0);
    PortOut(MCR, uint8_t((mix & 0x01 ? 0x08 : 0) | (mix & 0x40 ? 0x10 : 0)));
    PortOut(IER, (mix & 0x02) ? 0x0F : 0x05);
    if (mix & 0x04) uart->ReceiveByte('a');
    if (mix & 0x08) {
      uart->ReceiveError(0x08);
      uart->ReceiveByte('b');
    }
    if (mix & 0x10) uart->SetModemInputs(true, false, false, true);
    if (mix & 0x20) {  // paced: one byte shifting, one in the holding register
      PortOut(RBR, 'x');
      PortOut(RBR, 'y');
    }
    if (mix & 0x80) PortOut(LCR, 0x80);
    for (int pass = 0; pass < 2; ++pass) {
      for (uint16_t port : ports) {
        const uint8_t master = PicRequest(0), slave = PicRequest(1);
        const bool pending = PicInterruptPending();
        PortIn(port);
        EXPECT_EQ(PicRequest(0) & ~master, 0) << "mix " << mix << " port " << std::hex << port;
        EXPECT_EQ(PicRequest(1) & ~slave, 0) << "mix " << mix << " port " << std::hex << port;
        EXPECT_FALSE(!pending && PicInterruptPending()) << "mix " << mix << " port " << std::hex << port;
      }
    }
  }
  PicReset();
  EnableInterrupts();
}

// The 8259 reads the input of the UART the driver is using when asked, and
// is driven by every other UART (pic.h). Both ways must give the same
// requests at every step: two UARTs, each made the live one in turn as it
// is reached, under a long random mix of register accesses, line events,
// acknowledges, EOIs, masks, re-initialisations and resets of the 8259, paced bytes
// finishing and a UART replaced, run once with live inputs and once
// without.
TEST(PicInputs, ReadLiveOrDrivenTheRequestsAreTheSame) {
  auto run = [](bool live) {
    PcUseVirtualClock(0);
    DisableInterrupts();
    PicAllowLiveInputs(live);
    PicReset();
    PortOut(0x21, 0x00);
    std::unique_ptr<Uart8250> uarts[2] = {std::make_unique<Uart8250>(kBase, 4),
                                          std::make_unique<Uart8250>(uint16_t(0x2F8), 3)};
    std::mt19937 rng(1234);
    std::vector<uint32_t> seen;
    for (int step = 0; step < 40000; ++step) {
      const int which = int(rng() & 1);
      Uart8250& u = *uarts[which];
      const uint16_t base = u.Base();
      const uint32_t r = rng();
      uint32_t value = 0;
      switch (r % 19) {
        case 0: PortOut(uint16_t(base + 1), uint8_t(r >> 8)); break;
        case 1: PortOut(uint16_t(base + 4), uint8_t((r >> 8) & 0x1F) | ((r >> 16) & 1 ? 0x08 : 0)); break;
        case 2: case 3: value = PortIn(uint16_t(base + 2)); break;
        case 4: value = PortIn(uint16_t(base + 6)); break;
        case 5: value = PortIn(uint16_t(base + 5)); break;
        case 6: value = PortIn(base); break;
        case 7: case 8: PortOut(base, uint8_t(r >> 8)); break;
        case 9: u.ReceiveByte(uint8_t(r >> 8)); break;
        case 10: u.ReceiveError(0x08); break;
        case 11: u.SetModemInputs((r >> 8) & 1, (r >> 9) & 1, (r >> 10) & 1, (r >> 11) & 1); break;
        case 12: value = PicInterruptPending() ? 0x100u | PicAcknowledge() : 0; break;
        case 13: PortOut(0x20, 0x20); break;
        case 14: PortOut(0x21, uint8_t(((r >> 8) & 1 ? 0x08 : 0) | ((r >> 9) & 1 ? 0x10 : 0))); break;
        case 15: PcRunUntil(PcNowUs() + int64_t((r >> 8) % 3000), false); break;
        case 16: u.SetPaced((r >> 8) & 1); break;
        case 17:
          if ((r >> 8) % 8 == 0) {  // ICW1-ICW4 on the master: its edge sense reset, a vector base
            PortOut(0x20, 0x11);
            PortOut(0x21, (r >> 11) & 1 ? 0x50 : 0x08);
            PortOut(0x21, 0x04);
            PortOut(0x21, 0x01);
            PortOut(0x21, 0x00);
          } else if ((r >> 8) % 8 == 1) {  // the machine's reset of both chips
            PicReset();
            PortOut(0x21, 0x00);
          }
          break;
        default:
          if ((r >> 8) % 16 == 0) uarts[which] = std::make_unique<Uart8250>(base, which == 0 ? 4 : 3);
          break;
      }
      seen.push_back(value << 16 | uint32_t(PicRequest(0)) << 8 | PicInService(0));
      seen.push_back(uint32_t(PicInterruptPending()) | uint32_t(uarts[0]->IrqLine()) << 1 |
                     uint32_t(uarts[1]->IrqLine()) << 2);
    }
    uarts[0].reset();
    uarts[1].reset();
    PicAllowLiveInputs(true);
    PicReset();
    EnableInterrupts();
    return seen;
  };
  const std::vector<uint32_t> live = run(true), driven = run(false);
  ASSERT_EQ(live.size(), driven.size());
  for (size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(live[i], driven[i]) << "step " << i / 2;
  }
}

// The bus reaches a UART without its slots only while the 8259 reads its
// output live: a UART whose line is driven (on the slave, or once every
// input is driven again) must still raise its request through the line.
TEST(PicInputs, ADrivenOutputRaisesItsLineWhateverWayTheBusTakes) {
  PcUseVirtualClock(0);
  DisableInterrupts();
  PicReset();
  PortOut(0x21, 0x00);
  PortOut(0xA1, 0x00);
  struct Case {
    int irq;
    bool allLinesDriven;  // every input driven again once the UART is in use
    int chip;
    uint8_t bit;
  } cases[] = {{4, true, 0, 0x10}, {10, false, 1, 0x04}};
  for (const Case& c : cases) {
    Uart8250 uart(kBase, c.irq);
    PortOut(MCR, 0x08);  // OUT2
    PortOut(IER, 0x00);
    if (c.allLinesDriven) PicAllowLiveInputs(false);
    PortOut(IER, 0x02);  // THRE enabled with the holding register empty: a request at once
    EXPECT_EQ(PicRequest(c.chip) & c.bit, c.bit) << "IRQ " << c.irq;
    EXPECT_EQ(PortIn(IIR), 0x02) << "IRQ " << c.irq;
    EXPECT_EQ(PicRequest(c.chip) & c.bit, 0) << "IRQ " << c.irq;
    PicAllowLiveInputs(true);
  }
  PicReset();
  EnableInterrupts();
}

// Ports claimed alike share a slot of the bus and a slot no port names is
// free again: UARTs built and dropped by the thousand (as a long run of
// calls and door runs does) never run the bus out of slots, and a port let
// go reads the floating bus.
TEST(PortBus, ClaimsComeAndGoWithoutRunningOut) {
  PcUseVirtualClock(0);
  for (int i = 0; i < 2000; ++i) {
    Uart8250 a(kBase, 4), b(uint16_t(0x2F8), 3);
    ASSERT_EQ(PortIn(IIR), 0x01);
    ASSERT_EQ(PortIn(0x2FA), 0x01);
  }
  EXPECT_EQ(PortIn(IIR), 0xFF);
  EXPECT_EQ(PortIn(0x2FA), 0xFF);
}
