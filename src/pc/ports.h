// The I/O port bus. Devices claim address ranges; an address nobody claims
// reads FFh (a floating bus) and ignores writes, as on a PC. Every write is
// a delivery point for hardware interrupts (see PortIn for reads).
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/machine.h"

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Claim ports [first, first + count) for dev (nullptr releases them); the
// bus calls dev->In and dev->Out.
void MapPorts(uint16_t first, uint16_t count, IoDevice* dev);

// A port's own handlers. A device whose registers are accessed for every
// byte it moves (the UART) claims each port with plain functions for that
// one register, so an access needs no dispatch on the address.
using PortReader = uint8_t (*)(IoDevice* dev, uint16_t port);
using PortWriter = void (*)(IoDevice* dev, uint16_t port, uint8_t value);
void MapPort(uint16_t port, IoDevice* dev, PortReader in, PortWriter out);

namespace ports_internal {
// A port nobody claims: the floating bus. Every slot has its two functions,
// so an access needs no test for an empty one.
uint8_t ReadFloatingBus(IoDevice* dev, uint16_t port);
void WriteNowhere(IoDevice* dev, uint16_t port, uint8_t value);
struct Slot {
  IoDevice* dev = nullptr;
  PortReader in = ReadFloatingBus;
  PortWriter out = WriteNowhere;
};
// Each port names its slot; ports claimed alike share one. Slot 0 is the
// floating bus, so the map of a port nobody claims is zero.
constexpr int kSlots = 256;
extern Slot slots[kSlots];
extern uint8_t slotOf[65536];
}  // namespace ports_internal

// Inline: the serial driver makes about ten port accesses for every byte it
// sends, and each is a table look-up, the device's own work, a poll mark and
// (for a write) a delivery point.
//
// A read is no delivery point. No register of this machine raises an IRQ
// line when read: reading IIR, LSR, MSR or RBR clears a UART condition, the
// rest change nothing that interrupts, so after a read no more is pending
// than before it. And nothing pending waits for a read to be delivered:
// everything that can raise a request (a port write, device work in
// PcService and PcRunUntil, EnableInterrupts, the end of a handler) is
// followed by a delivery point of its own. The poll that a read makes may
// do device work; PcService delivers what that raises.
inline uint8_t PortIn(uint16_t port) {
  const ports_internal::Slot& s = ports_internal::slots[ports_internal::slotOf[port]];
  uint8_t v = s.in(s.dev, port);
  // A read is how the main line polls hardware: it may find nothing.
  PcPoll();
  return v;
}

inline void PortOut(uint16_t port, uint8_t value) {
  const ports_internal::Slot& s = ports_internal::slots[ports_internal::slotOf[port]];
  s.out(s.dev, port, value);
  PcActivity();
  DeliveryPoint();
}
