// INT 14h: the BIOS serial service over the emulated UARTs.
#include "pc/bios_serial.h"

#include "pc/cpu.h"
#include "pc/ports.h"

namespace {

// 115200 / speed for 110, 150, 300, 600, 1200, 2400, 4800 and 9600 bps.
constexpr uint16_t kDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};
constexpr uint16_t kStandardBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kTimeout = 0x80;

void BiosSerial(Registers& r) {
  uint16_t base = r.dx < 4 ? MemW(0x40, uint16_t(r.dx * 2)) : 0;
  uint8_t fn = r.ah();
  if (base == 0 || fn == 1 || fn == 2 || fn > 3) {
    r.set_ah(kTimeout);
    return;
  }
  if (fn == 0) {
    uint16_t div = BiosSerialDivisor(r.al());
    PortOut(uint16_t(base + 3), 0x80);  // DLAB on
    PortOut(base, uint8_t(div));
    PortOut(uint16_t(base + 1), uint8_t(div >> 8));
    // Bits 4-0 of the set-up byte are the LCR's parity, stop and word-length
    // bits in place; writing them also turns DLAB off.
    PortOut(uint16_t(base + 3), uint8_t(r.al() & 0x1F));
    // The BIOS leaves the port polled: all UART interrupt enables off. An
    // interrupt driver re-enables them after this call.
    PortOut(uint16_t(base + 1), 0);
  }
  r.set_ah(PortIn(uint16_t(base + 5)));
  r.set_al(PortIn(uint16_t(base + 6)));
}

}  // namespace

uint16_t BiosSerialDivisor(uint8_t setupByte) { return kDivisors[setupByte >> 5]; }

void BiosSerialInstall() {
  for (int i = 0; i < 4; ++i) SetMemW(0x40, uint16_t(i * 2), kStandardBases[i]);
  SetSoftInt(0x14, BiosSerial);
}
