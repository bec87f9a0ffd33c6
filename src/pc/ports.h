// The I/O port bus. Devices claim address ranges; an address nobody claims
// reads FFh (a floating bus) and ignores writes, as on a PC. Every write is
// a delivery point for hardware interrupts (see PortIn for reads).
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/uart_core.h"

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Claim ports [first, first + count) for dev (nullptr releases them); the
// bus calls dev->In and dev->Out.
void MapPorts(uint16_t first, uint16_t count, IoDevice* dev);

// A port's own handlers: plain functions the bus calls with the device, for
// a device that needs no dispatch on the address or wants to see accesses
// (the UARTs, to become the fast one below; the 8259's command port).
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

// The UART the serial driver is using, reached without the slots: its
// registers are worked inline. The three it reaches most (IIR, IER, and
// MSR, which the board also polls for the carrier) and the data register
// are compared with the port first; base covers the rest. A field is
// kNoFastUart (no port equals it) while no UART is fast; ier and data are
// also while DLAB gives their ports to the divisor latch, ier while OUT2
// does not gate the output onto the bus or THR holds a byte, and data
// while THR does not go straight to the wire (paced, or in loop-back).
// Any claim of ports gives it up, so it is always the UART the slots name
// for those ports; and it is always one whose output the 8259 reads live.
constexpr uint32_t kNoFastUart = 0x20000;
struct FastUart {
  uint32_t iir = kNoFastUart, ier = kNoFastUart, msr = kNoFastUart, data = kNoFastUart, base = kNoFastUart;
  UartCore* uart = nullptr;
};
extern FastUart fast;
// Any other port: the fast UART's other registers, or the port's slot. Out
// of line, so that the hot accesses keep few registers.
uint8_t ReadOtherPort(uint16_t port);
void WriteOtherPort(uint16_t port, uint8_t value);
}  // namespace ports_internal

// No UART is reached without the slots: the 8259 has stopped reading the
// fast one's output live, or cannot read the one last reached.
inline void PortsDropFastUart() { ports_internal::fast = ports_internal::FastUart{}; }

// A UART whose ports are claimed at base..base+7 (by MapPort) is now the
// one reached without the slots, until the next claim of any port or until
// the 8259 stops reading its output live; one whose output the 8259 cannot
// read live (a slave IRQ line) is never reached that way. While its DLAB
// is on, base and base+1 are the divisor latch and go the slow way; so does
// IER while OUT2 does not gate the output or THR holds a byte, and THR
// while it does not go straight to the wire. The UART calls this again
// whenever one changes.
inline void PortsUseFastUart(uint16_t base, UartCore* uart) {
  using ports_internal::kNoFastUart;
  uart->UseLiveOutput();
  if (!uart->OutputReadLive()) return PortsDropFastUart();
  const bool latch = uart->DivisorLatchOn();
  const bool ierFast = !latch && uart->OutputGated() && !uart->HoldingRegisterFull();
  const bool thrFast = !latch && uart->SendsStraightToTheWire();
  ports_internal::fast = {base + 2u, ierFast ? base + 1u : kNoFastUart, base + 6u, thrFast ? base : kNoFastUart,
                          base, uart};
}

// Inline: the serial driver makes about ten port accesses for every byte it
// sends, and each is the UART's own work (or a table look-up and a call for
// any other port), a poll mark and (for a write) a delivery point.
//
// A read is no delivery point. No register of this machine raises an IRQ
// line when read: reading IIR, LSR, MSR or RBR clears a UART condition, the
// rest change nothing that interrupts, so after a read no more is pending
// than before it. And nothing pending waits for a read to be delivered:
// everything that can raise a request (a port write, device work in
// PcService and PcRunUntil, EnableInterrupts, the end of a handler) is
// followed by a delivery point of its own. The poll that a read makes may
// do device work; PcService delivers what that raises.
[[gnu::always_inline]] inline uint8_t PortIn(uint16_t port) {
  using namespace ports_internal;
  uint8_t v;
  // The fast UART's registers are what the driver reaches: laid out as the
  // straight path, each other port a jump away.
  if (port == fast.iir) [[likely]] {
    v = fast.uart->ReadIir();
  } else if (port == fast.ier) [[likely]] {
    v = fast.uart->ReadIer();
  } else if (port == fast.msr) [[likely]] {
    v = fast.uart->ReadMsr();
  } else {
    v = ReadOtherPort(port);
  }
  // A read is how the main line polls hardware: it may find nothing.
  PcPoll();
  return v;
}

[[gnu::always_inline]] inline void PortOut(uint16_t port, uint8_t value) {
  using namespace ports_internal;
  // An EOI written as constants (every interrupt routine's last access)
  // goes straight to the master 8259, whose port 20h is on every PC.
  if (__builtin_constant_p(port) && __builtin_constant_p(value) && port == 0x20 && value == 0x20) {
    PicMasterEoi();
  } else if (port == fast.ier) [[likely]] {
    fast.uart->WriteIer(value);
  } else if (port == fast.data) [[likely]] {
    fast.uart->WriteData(value);
  } else {
    WriteOtherPort(port, value);
  }
  // The activity mark and the delivery point are the main line's: inside a
  // handler no interrupt is delivered, and the handlers' work is marked
  // once, here for the handlers this write brings (DeliverPending).
  if (!InInterruptHandler()) {
    PcActivity();
    DeliveryPoint<true>();
  }
}
