// The I/O port bus. Devices claim address ranges; an address nobody claims
// reads FFh (a floating bus) and ignores writes, as on a PC. Every access is
// a delivery point for hardware interrupts.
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

// Claim ports [first, first + count) for dev (nullptr releases them).
void MapPorts(uint16_t first, uint16_t count, IoDevice* dev);

namespace ports_internal {
extern IoDevice* portMap[65536];
}

// Inline: the serial driver makes about ten port accesses for every byte it
// sends, and each is a table look-up, the device's own work, a poll mark and
// a delivery point.
inline uint8_t PortIn(uint16_t port) {
  IoDevice* d = ports_internal::portMap[port];
  uint8_t v = d ? d->In(port) : 0xFF;
  // A read is how the main line polls hardware: it may find nothing.
  PcPoll();
  DeliveryPoint();
  return v;
}

inline void PortOut(uint16_t port, uint8_t value) {
  if (IoDevice* d = ports_internal::portMap[port]) d->Out(port, value);
  PcActivity();
  DeliveryPoint();
}
