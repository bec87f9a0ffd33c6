// The I/O port bus. Devices claim address ranges; an address nobody claims
// reads FFh (a floating bus) and ignores writes, as on a PC. Every access is
// a delivery point for hardware interrupts.
#pragma once

#include <cstdint>

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Claim ports [first, first + count) for dev (nullptr releases them).
void MapPorts(uint16_t first, uint16_t count, IoDevice* dev);

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
