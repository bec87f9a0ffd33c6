#include "pc/bios_serial.h"

#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/pic.h"
#include "pc/uart.h"

namespace {

TEST(BiosSerial, FunctionZeroProgramsDivisorAndLineControl) {
  PicReset();
  BiosSerialInstall();
  Uart8250 com2(0x2F8, 3);
  com2.SetModemInputs(false, true, false, true);
  struct Case {
    uint8_t setup;
    uint16_t divisor;
    uint8_t lcr;
  } cases[] = {
      {0x03, 1047, 0x03},  // 110 bps, 8N1
      {0x43, 384, 0x03},   // 300
      {0x83, 96, 0x03},    // 1200
      {0xA3, 48, 0x03},    // 2400
      {0xE3, 12, 0x03},    // 9600
      {0x1A, 1047, 0x1A},  // even parity, 7 data bits
      {0x2F, 768, 0x0F},   // 150 bps, odd, two stop bits
      {0xD0, 24, 0x10},    // parity bits 10: no parity enable, as the BIOS writes it
  };
  for (const Case& c : cases) {
    PortOut(0x2F9, 0x0F);
    Registers r;
    r.set_ah(0);
    r.set_al(c.setup);
    r.dx = 1;
    Intr(0x14, r);
    EXPECT_EQ(com2.Divisor(), c.divisor) << int(c.setup);
    EXPECT_EQ(com2.Lcr(), c.lcr) << int(c.setup);
    EXPECT_EQ(com2.Ier(), 0x00);  // interrupt enables all off
    EXPECT_EQ(r.ah(), 0x60);  // line status: THRE, TEMT
    EXPECT_EQ(r.al() & 0xF0, 0xA0);  // modem status: DSR, DCD
  }
  EXPECT_EQ(MemW(0x40, 0), 0x3F8);
  EXPECT_EQ(MemW(0x40, 6), 0x2E8);
  // A table entry of 0 is no port: time-out status, nothing touched.
  SetMemW(0x40, 2, 0);
  Registers r;
  r.set_al(0xE3);
  r.dx = 1;
  Intr(0x14, r);
  EXPECT_EQ(r.ah(), 0x80);
  EXPECT_EQ(com2.Divisor(), 24);
  BiosSerialInstall();
}

}  // namespace
