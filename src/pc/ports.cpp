// The I/O port bus: a table of 64 Ki ports, each naming the slot with its
// device and the two functions that reach it, and the fast UART.
#include "pc/ports.h"

#include <cstdio>
#include <cstdlib>

ports_internal::Slot ports_internal::slots[kSlots];
uint8_t ports_internal::slotOf[65536];
ports_internal::FastUart ports_internal::fast;

uint8_t ports_internal::ReadFloatingBus(IoDevice*, uint16_t) { return 0xFF; }
void ports_internal::WriteNowhere(IoDevice*, uint16_t, uint8_t) {}

uint8_t ports_internal::ReadOtherPort(uint16_t port) {
  // The subtraction is unsigned, so a port below base wraps to a huge number and one compare
  // checks both ends. With no fast UART, base is 20000h: port FFFFh gives FFFEFFFFh, and the null
  // uart is not reached.
  if (const uint32_t reg = uint32_t(port) - fast.base; reg < 8) return fast.uart->ReadRegister(reg);
  const Slot& s = slots[slotOf[port]];
  return s.in(s.dev, port);
}

void ports_internal::WriteOtherPort(uint16_t port, uint8_t value) {
  if (const uint32_t reg = uint32_t(port) - fast.base; reg < 8) return fast.uart->WriteRegister(reg, value);
  const Slot& s = slots[slotOf[port]];
  s.out(s.dev, port, value);
}

namespace {

// Ports naming each slot; a slot no port names is free.
int users[ports_internal::kSlots];

uint8_t ReadThroughDevice(IoDevice* dev, uint16_t port) { return dev->In(port); }
void WriteThroughDevice(IoDevice* dev, uint16_t port, uint8_t value) { dev->Out(port, value); }

}  // namespace

void MapPorts(uint16_t first, uint16_t count, IoDevice* dev) {
  // p is 32 bits wide so that a range running past FFFFh ends there instead of wrapping to port 0.
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p)
    MapPort(uint16_t(p), dev, ReadThroughDevice, WriteThroughDevice);
}

void MapPort(uint16_t port, IoDevice* dev, PortReader in, PortWriter out) {
  using namespace ports_internal;
  // Fast accesses bypass slotOf, so a stale entry could still reach a device whose port is being
  // taken away.
  fast = FastUart{};
  // Releasing first lets a reclaimed port reuse its own slot. Slot 0 is not counted.
  if (uint8_t old = slotOf[port]; old != 0 && --users[old] == 0) slots[old] = Slot{};
  slotOf[port] = 0;
  if (!dev) return;
  const Slot want{dev, in ? in : ReadFloatingBus, out ? out : WriteNowhere};
  int free = 0;
  // A match wins over an earlier free slot: a UART's eight ports end up on one slot with users at
  // 8.
  for (int i = 1; i < kSlots; ++i) {
    if (users[i] > 0 && slots[i].dev == want.dev && slots[i].in == want.in && slots[i].out == want.out) {
      free = i;
      break;
    }
    if (users[i] == 0 && free == 0) free = i;
  }
  if (free == 0) {
    std::fprintf(stderr, "port bus: more than %d kinds of port claimed\n", kSlots - 1);
    std::abort();
  }
  slots[free] = want;
  ++users[free];
  slotOf[port] = uint8_t(free);
}
