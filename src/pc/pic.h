// The two 8259A interrupt controllers of a PC/AT: master at 20h/21h with
// IRQ 0-7 on vectors 08h-0Fh, slave at A0h/A1h with IRQ 8-15 on vectors
// 70h-77h, cascaded on IRQ 2. Edge-triggered: a rising edge of an IRQ line
// sets its request bit; the CPU's acknowledge moves the highest-priority
// unmasked request to in-service; a non-specific EOI (20h written to the
// command port) clears the highest in-service bit. The command port reads
// the IRR or ISR as OCW3 selects; the data port reads and writes the mask.
#pragma once

#include <cstdint>

// The chips' registers. A serial IRQ line toggles several times for every
// byte sent and the pending question is asked at every port access, so
// those two are inline over this state; everything else is in pic.cpp. The
// master's IR2 always holds the slave's output, so the master's registers
// and its live input (below) alone answer the question.
namespace pic_internal {
struct Chip {
  uint8_t irr = 0;    // request register
  uint8_t isr = 0;    // in-service register
  uint8_t imr = 0;    // mask register
  uint8_t lines = 0;  // level of each IR input
  uint8_t vectorBase = 0;
  bool readIsr = false;  // OCW3: command port reads ISR instead of IRR
  int initStep = 0;      // 0 ready; 2, 3, 4: the ICW expected next
  bool needIcw3 = false, needIcw4 = false;
};
extern Chip chips[2];  // master, slave

// A master input the 8259 reads when it is asked, instead of being driven
// at every change: the serial driver's UART moves its output four times for
// every byte it sends (see PicUseLiveInput). Edge-triggered as a driven
// line: the output going high is a request only if it has been low since
// the request was last handed out (or since the edge sense was reset).
struct LiveInput {
  uint8_t pend = 0;   // the device's conditions pending
  uint8_t mask = 0;   // those that drive its output: it is high while pend & mask
  uint8_t armed = 0;  // FFh while a high output is a request, else 0
  uint8_t bit = 0;    // its bit on the master while it is read live, else 0
  bool line = false;  // while it is not: the level it last drove
  uint8_t vector = 0;  // while it is read live: the vector its acknowledge gives
};
// The live input; never null (an idle one when no device is live).
extern LiveInput* live;
inline uint8_t LiveRequest() {
  const LiveInput& l = *live;
  return (l.pend & l.mask & l.armed) ? l.bit : 0;
}
// The master's request register: its driven inputs' requests and the live one's.
inline uint8_t MasterIrr() { return uint8_t(chips[0].irr | LiveRequest()); }

// The request of irr (c's requests) an acknowledge would take, as its bit
// (fixed priority: the lowest unmasked one, if it is above everything in
// service); 0 for none.
inline uint8_t RequestToTake(const Chip& c, uint8_t irr) {
  const uint8_t req = uint8_t(irr & ~c.imr);
  if (!req) return 0;
  const uint8_t bit = uint8_t(req & -req);
  // The lowest bit of a request that is not 0: told to the compiler, so
  // that a caller's test of the answer folds into the one above.
  if (bit == 0) __builtin_unreachable();
  if (!c.isr) return bit;
  return bit < uint8_t(c.isr & -c.isr) ? bit : 0;
}

// A non-specific EOI: the highest-priority bit in service clears (with
// none in service, 0 & FFh leaves none).
inline void NonSpecificEoi(Chip& c) { c.isr &= uint8_t(c.isr - 1); }

void SetSlaveIrqLine(int irq, bool high);
}  // namespace pic_internal

// Set the level of one of the master's own inputs, by its bit (any IRQ 0-7
// but the cascade, IRQ 2): what a UART on IRQ 3 or 4 drives several times
// for every byte it sends.
// A request bit is only ever set with its line (a rising edge), so a
// falling line can clear both without testing either first.
inline void PicSetMasterLine(uint8_t bit, bool high) {
  using namespace pic_internal;
  Chip& c = chips[0];
  if (high) {
    if (c.lines & bit) return;
    c.lines |= bit;
    c.irr |= bit;
  } else {
    c.lines &= uint8_t(~bit);
    c.irr &= uint8_t(~bit);
  }
}

// Set the level of an IRQ input line (0-15).
inline void PicSetIrqLine(int irq, bool high) {
  if (unsigned(irq) < 8 && irq != 2) {
    PicSetMasterLine(uint8_t(1u << irq), high);
  } else {
    pic_internal::SetSlaveIrqLine(irq, high);
  }
}
// The master request the CPU's acknowledge would take now, as its bit; 0
// for none. The delivery point hands it to the acknowledge.
inline uint8_t PicPendingRequest() {
  return pic_internal::RequestToTake(pic_internal::chips[0], pic_internal::MasterIrr());
}
// An interrupt is requested, unmasked and not blocked by one in service.
inline bool PicInterruptPending() { return PicPendingRequest() != 0; }
namespace pic_internal {
uint8_t AcknowledgeSlow();
// Put the master's own request `bit` in service (a line driven on the live
// input beside it goes with it).
inline void PutInService(uint8_t bit) {
  Chip& m = chips[0];
  m.irr &= uint8_t(~bit);
  m.isr |= bit;
}
// The vector of the master's own request `bit`.
inline uint8_t MasterVector(uint8_t bit) { return uint8_t(chips[0].vectorBase | __builtin_ctz(bit)); }
// The live input's request in service: it is one no longer (its output
// must go low and rise anew). Its vector is kept with it (pic.cpp keeps it
// current), so the serial driver's acknowledge works out none.
inline uint8_t HandOutLive() {
  LiveInput& l = *live;
  l.armed = 0;
  PutInService(l.bit);
  return l.vector;
}
// One of the master's own requests that is a driven line's, in service;
// its vector.
inline uint8_t HandOutDriven(uint8_t bit) {
  PutInService(bit);
  return MasterVector(bit);
}
// Any of the master's own requests in service; its vector.
inline uint8_t HandOut(uint8_t bit) { return bit == live->bit ? HandOutLive() : HandOutDriven(bit); }
}  // namespace pic_internal
// CPU acknowledge of the request PicPendingRequest() has just returned:
// the vector of the interrupt now in service. A master line of its own (a
// serial IRQ) is handed out inline, the live input's tested first; the
// cascade (04h) is worked out in pic.cpp.
inline uint8_t PicAcknowledgeRequest(uint8_t bit) {
  using namespace pic_internal;
  if (bit == live->bit) [[likely]] return HandOutLive();
  return bit == 0x04 ? AcknowledgeSlow() : HandOutDriven(bit);
}
// CPU acknowledge at any time: a spurious IR7 when nothing is pending.
inline uint8_t PicAcknowledge() {
  const uint8_t bit = PicPendingRequest();
  return bit ? PicAcknowledgeRequest(bit) : pic_internal::AcknowledgeSlow();
}
// A non-specific EOI to the master (20h to port 20h): what every serial
// interrupt routine ends with.
inline void PicMasterEoi() { pic_internal::NonSpecificEoi(pic_internal::chips[0]); }

// Read the master's input at bit (IRQ 0-7 but the cascade) from in when
// asked, from now on; its device stops driving the line and keeps in's
// pend and mask current instead, and sets armed whenever its output is low.
// An input live before goes back to driving its line, at its level now.
void PicUseLiveInput(pic_internal::LiveInput* in, uint8_t bit);
// in's device is going: if it is the live input, its output leaves the bus.
void PicDropLiveInput(pic_internal::LiveInput* in);
// Tests: false keeps every input driven (and drives the live one again),
// to compare both ways of reading an input.
void PicAllowLiveInputs(bool allow);

// Back to power-on state (masks as an AT BIOS leaves them: master B8h, so
// timer, keyboard, cascade and floppy unmasked and the serial IRQs 3 and 4
// masked; slave 9Dh), and claim ports 20h/21h and A0h/A1h.
void PicReset();

// Inspection for tests.
uint8_t PicMask(int chip);      // 0 master, 1 slave
uint8_t PicRequest(int chip);
uint8_t PicInService(int chip);
