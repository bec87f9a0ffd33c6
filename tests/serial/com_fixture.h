// The board's serial set-up on a scripted COM1, for the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "runtime/heap.h"
#include "serial/com_port.h"
#include "serial/com_receive.h"
#include "serial/com_send.h"
#include "support/scripted_wire.h"

// 1994-03-03 09:05:00 UTC.
constexpr int64_t kComEpoch = 762685500LL * 1000000;

class ComTest : public ::testing::Test {
 protected:
  ComTest() {
    PcUseVirtualClock(kComEpoch);
    HeapReset();
  }
  // The unit start and the board's ComInit (8-byte rings, marks 1, 3, 0);
  // the port is left closed.
  void SetUp() override {
    ComSetDefaults();
    ComInit(8, 8, 0, 0, 0);
  }
  void Open(uint16_t speed = 2400) { ASSERT_TRUE(ComOpen(1, speed, 'N', 8, 1)); }
  // Let the line deliver what is queued and the interrupt routine run.
  static void Run(unsigned ms = 5) { Delay(ms); }
  std::string Take(int n) {
    std::string s;
    uint8_t ch;
    for (int i = 0; i < n && ComGetChar(ch); ++i) s.push_back(char(ch));
    return s;
  }

  ScriptedComPort com{1};
  ScriptedWire& wire = com.wire;
  Uart8250& uart = com.uart;
};
