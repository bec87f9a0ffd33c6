// The I/O port bus: a flat table of 64 Ki ports, each with its device and
// the two functions that reach it.
#include "pc/ports.h"

ports_internal::Slot ports_internal::portMap[65536];

namespace {

uint8_t ReadThroughDevice(IoDevice* dev, uint16_t port) { return dev->In(port); }
void WriteThroughDevice(IoDevice* dev, uint16_t port, uint8_t value) { dev->Out(port, value); }

}  // namespace

void MapPorts(uint16_t first, uint16_t count, IoDevice* dev) {
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p)
    MapPort(uint16_t(p), dev, ReadThroughDevice, WriteThroughDevice);
}

void MapPort(uint16_t port, IoDevice* dev, PortReader in, PortWriter out) {
  ports_internal::portMap[port] = dev ? ports_internal::Slot{dev, in, out} : ports_internal::Slot{};
}
