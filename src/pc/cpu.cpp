// Interrupt flag, vectors, delivery, software interrupts and addressable memory.
#include "pc/cpu.h"

#include <cstring>

#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/ports.h"

bool cpu_internal::interruptFlag = true;
bool cpu_internal::inHandler = false;
uint8_t cpu_internal::biosData[256] = {};
uint8_t cpu_internal::monoVideo[0x8000] = {};
uint8_t cpu_internal::colorVideo[0x8000] = {};
uint64_t cpu_internal::videoWrites = 0;

namespace {

using cpu_internal::inHandler;
using cpu_internal::interruptFlag;
SoftIntHandler softInts[256] = {};

using cpu_internal::biosData;
using cpu_internal::colorVideo;
using cpu_internal::monoVideo;
using cpu_internal::videoWrites;

// What a BIOS does for a hardware interrupt nobody hooked: acknowledge it,
// at the slave too for its vectors 70h-77h.
void DefaultMasterIrq() { PortOut(0x20, 0x20); }
void DefaultSlaveIrq() {
  PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}
constexpr IntHandler DefaultHandler(uint8_t vector) {
  return vector >= 0x70 && vector <= 0x77 ? DefaultSlaveIrq : DefaultMasterIrq;
}
// A vector nobody set holds its default handler, so delivery makes no test
// for an empty one; GetIntVec reports it as null.
struct VectorTable {
  IntHandler at[256];
  constexpr VectorTable() : at{} {
    for (int v = 0; v < 256; ++v) at[v] = DefaultHandler(uint8_t(v));
  }
};
constinit VectorTable vectors;

uint8_t* Locate(uint16_t seg, uint16_t ofs) {
  if (seg == 0x0040 && ofs < sizeof biosData) {
    if (ofs >= 0x6C && ofs <= 0x6F) {
      uint32_t t = BiosTickCount();
      std::memcpy(biosData + 0x6C, &t, 4);
    }
    return biosData + ofs;
  }
  if (seg == 0xB000 && ofs < sizeof monoVideo) return monoVideo + ofs;
  if (seg == 0xB800 && ofs < sizeof colorVideo) return colorVideo + ofs;
  return nullptr;
}

bool IsVideo(uint16_t seg) { return seg == 0xB000 || seg == 0xB800; }

}  // namespace

IntHandler GetIntVec(uint8_t vector) {
  const IntHandler h = vectors.at[vector];
  return h == DefaultHandler(vector) ? nullptr : h;
}
void SetIntVec(uint8_t vector, IntHandler handler) { vectors.at[vector] = handler ? handler : DefaultHandler(vector); }

namespace {
// One interrupt: the acknowledge of request, and its handler run.
[[gnu::always_inline]] inline void Deliver(uint8_t request) {
  const uint8_t vector = PicAcknowledgeRequest(request);
  // INT clears the interrupt flag; IRET restores it.
  inHandler = true;
  interruptFlag = false;
  vectors.at[vector]();
  interruptFlag = true;
  inHandler = false;
}

// Requests that came while a handler ran (out of line: most handlers
// leave none, and the first delivery then keeps no registers).
[[gnu::noinline]] void DeliverTheRest(uint8_t request) {
  do {
    Deliver(request);
  } while ((request = PicPendingRequest()));
}
}  // namespace

// Reached only from DeliveryPoint, which has seen a request pending.
template <bool kMarked>
void cpu_internal::DeliverPending(uint8_t request) {
  Deliver(request);
  if (const uint8_t next = PicPendingRequest()) DeliverTheRest(next);
  // The handlers' work, for the main line's idle logic: their port writes
  // make no marks of their own. A mark just before the handlers ran says
  // the same to every reader: the idle count is full again (handlers' polls
  // do not count), and a wait sees the activity count moved.
  if constexpr (!kMarked) PcActivity();
}
template void cpu_internal::DeliverPending<false>(uint8_t);
template void cpu_internal::DeliverPending<true>(uint8_t);

void Intr(uint8_t intNo, Registers& r) {
  if (SoftIntHandler h = softInts[intNo]) h(r);
}

void SetSoftInt(uint8_t intNo, SoftIntHandler handler) { softInts[intNo] = handler; }

uint8_t MemB(uint16_t seg, uint16_t ofs) {
  uint8_t* p = Locate(seg, ofs);
  if (seg == 0x0040 && ofs >= 0x6C && ofs <= 0x6F) PcPoll();
  return p ? *p : 0;
}

uint16_t MemW(uint16_t seg, uint16_t ofs) {
  uint16_t lo = MemB(seg, ofs);
  uint16_t hi = MemB(seg, uint16_t(ofs + 1));
  return uint16_t(lo | (hi << 8));
}

void SetMemB(uint16_t seg, uint16_t ofs, uint8_t v) {
  if (uint8_t* p = Locate(seg, ofs)) {
    *p = v;
    if (IsVideo(seg)) ++videoWrites;
  }
}

void cpu_internal::SetMemWDecoded(uint16_t seg, uint16_t ofs, uint16_t v) {
  SetMemB(seg, ofs, uint8_t(v));
  SetMemB(seg, uint16_t(ofs + 1), uint8_t(v >> 8));
}

