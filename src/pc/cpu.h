// The processor as the board's code sees it: the interrupt flag, the vector
// table, hardware interrupt delivery, software interrupts into the BIOS, and
// the bits of memory the board addresses directly (the BIOS data area and
// text video memory).
//
// Delivery is deterministic: a pending hardware interrupt is delivered when
// the main line reaches a delivery point (every port write, EnableInterrupts,
// every wait and device service) with the interrupt flag set and no handler
// running. Handlers do not nest. Nothing here uses threads. A stop signal
// (SIGTERM) is honoured at the next wait or device service, never inside a
// handler.
#pragma once

#include <cstdint>

#include "pc/pic.h"

// A delivery point is passed at every port write, several times
// for each byte the serial driver sends, so its nothing-to-do case and the
// flag accessors are inline over this state; the delivery itself is not.
namespace cpu_internal {
extern bool interruptFlag;
extern bool inHandler;
// Only while the interrupt flag is set and no handler runs, with the
// request PicPendingRequest() has just returned. The handlers' work is an
// activity mark (machine.h) at the end; after a mark of the main line's
// own, with nothing between, that one stands for both (kMarked).
template <bool kMarked = false>
void DeliverPending(uint8_t request);
extern template void DeliverPending<false>(uint8_t);
extern template void DeliverPending<true>(uint8_t);
}  // namespace cpu_internal

// Deliver a pending hardware interrupt if the flag allows it (kMarked: the
// main line has just made an activity mark).
template <bool kMarked = false>
inline void DeliveryPoint() {
  if (!cpu_internal::inHandler && cpu_internal::interruptFlag) {
    if (const uint8_t request = PicPendingRequest()) cpu_internal::DeliverPending<kMarked>(request);
  }
}
// True while an interrupt handler runs.
inline bool InInterruptHandler() { return cpu_internal::inHandler; }

// The processor's interrupt flag (CLI / STI).
inline void DisableInterrupts() { cpu_internal::interruptFlag = false; }
inline void EnableInterrupts() {
  cpu_internal::interruptFlag = true;
  DeliveryPoint();
}
inline bool InterruptsEnabled() { return cpu_internal::interruptFlag; }

// Interrupt vectors hold plain functions. A null vector acts as the BIOS's
// default handler for a hardware interrupt: it only acknowledges it.
using IntHandler = void (*)();
IntHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, IntHandler handler);

// Registers for a software interrupt, as the BIOS takes them.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, flags = 0;
  uint8_t al() const { return uint8_t(ax); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
};

// Software interrupt (INT n) into the emulated BIOS.
using SoftIntHandler = void (*)(Registers& r);
void Intr(uint8_t intNo, Registers& r);
// The platform installs its BIOS services here (10h video, 14h serial).
void SetSoftInt(uint8_t intNo, SoftIntHandler handler);

// Memory the board addresses by segment and offset: the BIOS data area at
// segment 0040h and text video memory at B000h / B800h (32 KiB each window).
// Any other address reads 0 and ignores writes.
uint8_t MemB(uint16_t seg, uint16_t ofs);
uint16_t MemW(uint16_t seg, uint16_t ofs);
void SetMemB(uint16_t seg, uint16_t ofs, uint8_t v);
inline void SetMemW(uint16_t seg, uint16_t ofs, uint16_t v);
// The memory behind the direct pointers below; inline because the console
// writes through them for every character.
namespace cpu_internal {
extern uint8_t biosData[256];
extern uint8_t monoVideo[0x8000];
extern uint8_t colorVideo[0x8000];
extern uint64_t videoWrites;
}  // namespace cpu_internal

// Direct pointer to video memory at segment seg (B000h or B800h), 32 KiB.
// Whoever writes through it calls NoteVideoWrite() afterwards.
inline uint8_t* VideoMemory(uint16_t seg) {
  return seg == 0xB000 ? cpu_internal::monoVideo : cpu_internal::colorVideo;
}
// Direct pointer to the BIOS data area at 0040:0000, 256 bytes, for the
// console's cursor mirror, which moves with every character. The tick count
// at 006Ch is brought up to date only by MemB / MemW.
inline uint8_t* BiosDataArea() { return cpu_internal::biosData; }
inline void NoteVideoWrite() { ++cpu_internal::videoWrites; }
// Bumped on every write to video memory, so the renderer redraws only then.
inline uint64_t VideoWriteCount() { return cpu_internal::videoWrites; }

namespace cpu_internal {
void SetMemWDecoded(uint16_t seg, uint16_t ofs, uint16_t v);
}
// A word into text video memory (the status line writes one per cell after
// every line of output) is stored inline; anything else is decoded.
inline void SetMemW(uint16_t seg, uint16_t ofs, uint16_t v) {
  if ((seg == 0xB800 || seg == 0xB000) && ofs < 0x7FFF) {
    uint8_t* p = VideoMemory(seg) + ofs;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    cpu_internal::videoWrites += 2;  // one for each byte, as SetMemB counts
    return;
  }
  cpu_internal::SetMemWDecoded(seg, ofs, v);
}

// The BIOS tick count at 0040:006C, 18.2 ticks a second since midnight,
// kept current from the clock whenever it is read.
uint32_t BiosTickCount();
