// The I/O port bus: a flat table of 64 Ki device pointers.
#include "pc/ports.h"

IoDevice* ports_internal::portMap[65536] = {};

void MapPorts(uint16_t first, uint16_t count, IoDevice* dev) {
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) ports_internal::portMap[p] = dev;
}
