// The I/O port bus: a flat table of 64 Ki device pointers.
#include "pc/ports.h"

#include "pc/cpu.h"
#include "pc/machine.h"

namespace {
IoDevice* portMap[65536] = {};
}

void MapPorts(uint16_t first, uint16_t count, IoDevice* dev) {
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) portMap[p] = dev;
}

uint8_t PortIn(uint16_t port) {
  IoDevice* d = portMap[port];
  uint8_t v = d ? d->In(port) : 0xFF;
  // A read is how the main line polls hardware: it may find nothing.
  PcPoll();
  DeliveryPoint();
  return v;
}

void PortOut(uint16_t port, uint8_t value) {
  if (IoDevice* d = portMap[port]) d->Out(port, value);
  PcActivity();
  DeliveryPoint();
}
