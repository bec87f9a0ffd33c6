// The 8250's registers and what reading and writing them does, inline.
//
// The serial driver makes about ten register accesses for every byte it
// sends (three IIR reads, two IER reads and writes, MSR, THR), and four of
// them move the interrupt line. The port bus therefore reaches the UART the
// driver is using without a call (see ports.h), and everything an access
// does on the chip itself is worked out here: the conditions, IIR, the line
// to the 8259. What reaches beyond the chip from a register (the modem
// control lines, a paced or looped-back transmit) is out of line in
// uart.cpp. Uart8250 (uart.h) is this chip on the machine.
//
// Invariant between accesses: the interrupt output is pend & mask (the
// enabled conditions while OUT2 gates the output onto the bus, else none);
// either the 8259 input has been driven to it (line), or the 8259 reads it
// live and armed has been set if it was low at any time since the 8259
// last handed its request out. IIR is the cause of pend & ier_ (looked up
// in iirOf_ when read).
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/serial_wire.h"

namespace uart_internal {
// The wire of a UART with nothing plugged in: what it sends goes nowhere.
// Its type is uart.cpp's, so that a call through the wire is not compiled
// as a guess that it is this one.
extern SerialWire& unplugged;
// IIR bits 2-0 for each set of enabled pending conditions (received data 1,
// THR empty 2, line status 4, modem status 8): line status 06h before
// received data 04h before THR empty 02h before modem status 00h; 01h for
// none.
constexpr uint8_t CauseOf(int active) {
  return (active & 4) ? 0x06 : (active & 1) ? 0x04 : (active & 2) ? 0x02 : (active & 8) ? 0x00 : 0x01;
}
constexpr uint8_t kCause[16] = {
    CauseOf(0), CauseOf(1), CauseOf(2),  CauseOf(3),  CauseOf(4),  CauseOf(5),  CauseOf(6),  CauseOf(7),
    CauseOf(8), CauseOf(9), CauseOf(10), CauseOf(11), CauseOf(12), CauseOf(13), CauseOf(14), CauseOf(15),
};
}  // namespace uart_internal

class UartCore {
 public:
  // Register reg (0-7) of the chip, as the port base+reg reads and writes.
  uint8_t ReadRegister(unsigned reg);
  void WriteRegister(unsigned reg, uint8_t v);
  // The registers the serial driver reaches for every byte, as the port
  // bus calls them directly: what ReadRegister(2), (1), (6) and
  // WriteRegister(1), (0) do. The bus comes this way (see
  // PortsUseFastUart) only to a UART whose output the 8259 reads live; for
  // IER only while DLAB is off, OUT2 gates the output onto the bus and THR
  // holds no byte; for THR only while DLAB is off and THR goes straight to
  // the wire. These test none of that.
  uint8_t ReadIir() { return TakeIir<true>(); }
  uint8_t ReadIer() const { return ier_; }
  uint8_t ReadMsr() { return TakeMsr<true>(); }
  void WriteIer(uint8_t v) { PutIer<true>(v); }
  void WriteData(uint8_t v) { PutData<true>(v); }
  bool DivisorLatchOn() const { return lcr_ & kLcrDlab; }
  bool OutputGated() const { return gate_; }
  bool HoldingRegisterFull() const { return thrFull_; }
  bool SendsStraightToTheWire() const { return direct_; }
  // The UART the serial driver is using: the 8259 reads its output when
  // asked instead of being told of every change (a slave line stays driven,
  // and so does every line while a test keeps all inputs driven).
  void UseLiveOutput() {
    if (masterBit_ && !out_.bit) PicUseLiveInput(&out_, masterBit_);
  }
  bool OutputReadLive() const { return out_.bit != 0; }
  uint16_t Divisor() const { return uint16_t(dlm_ << 8 | dll_); }

 protected:
  explicit UartCore(int irq) : irq_(irq), masterBit_(irq >= 0 && irq < 8 && irq != 2 ? uint8_t(1u << irq) : 0) {
    SetFifoBits(0);
  }

  // Interrupt conditions, in IER bit places: received data, THR empty, line
  // status, modem status. An IER bit enables the condition at its place.
  static constexpr uint8_t kRx = 0x01, kThre = 0x02, kLine = 0x04, kModem = 0x08;
  static constexpr uint8_t kLcrDlab = 0x80;
  static constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;

  // IIR as a read returns it now.
  uint8_t Iir() const { return iirOf_[out_.pend & ier_]; }
  // IIR bits 7-6: set while a 16550's FIFOs are on.
  void SetFifoBits(uint8_t bits) {
    for (int active = 0; active < 16; ++active) iirOf_[active] = uint8_t(uart_internal::kCause[active] | bits);
  }

  void Set(uint8_t cond) { out_.pend |= cond; }
  void Clear(uint8_t cond) { out_.pend &= uint8_t(~cond); }
  bool RbrFull() const { return out_.pend & kRx; }
  bool OutputLevel() const { return out_.pend & out_.mask; }
  // IER or OUT2 changed.
  void SetMask() { out_.mask = gate_ ? ier_ : 0; }
  // After a change of state: what the 8259 must learn of the output. Read
  // live, only that it is low; driven, its level if it changed (a line on
  // the master is set inline).
  void UpdateIrq() {
    const bool level = OutputLevel();
    if (out_.bit) {
      if (!level) out_.armed = 0xFF;
      return;
    }
    if (level == out_.line) return;
    out_.line = level;
    if (masterBit_) {
      PicSetMasterLine(masterBit_, level);
    } else {
      PicSetIrqLine(irq_, level);
    }
  }
  // The hot registers' work, kFast for the bus's fast way (above): what
  // that way guarantees is not tested again.
  //
  // UpdateIrq, for an output the fast way knows to be read live.
  template <bool kFast>
  void Notify() {
    if constexpr (kFast) {
      if (!OutputLevel()) out_.armed = 0xFF;
    } else {
      UpdateIrq();
    }
  }
  template <bool kFast>
  inline uint8_t TakeIir();
  template <bool kFast>
  inline uint8_t TakeMsr();
  template <bool kFast>
  inline void PutIer(uint8_t v);
  template <bool kFast>
  inline void PutData(uint8_t v);

  uint8_t PeekLsr() const {
    uint8_t v = lsrErrors_;
    if (RbrFull()) v |= 0x01;
    if (!thrFull_) v |= 0x20;
    if (!thrFull_ && !shifting_) v |= 0x40;
    return v;
  }

  // The other registers' own functions (the hot ones are public above).
  uint8_t ReadData() {
    if (lcr_ & kLcrDlab) return dll_;
    if (RbrFull()) {
      Clear(kRx);
      UpdateIrq();
    }
    return rbr_;
  }
  uint8_t ReadLsr() {
    const uint8_t v = PeekLsr();
    if (lsrErrors_) {
      lsrErrors_ = 0;
      Clear(kLine);
      UpdateIrq();
    }
    return v;
  }
  // Out of line (uart.cpp): they reach the wire, the clock or the bus.
  void WriteLcr(uint8_t v);  // DLAB decides which way the bus reaches IER and THR
  // After a change of DLAB, OUT2, the way THR goes or whether it holds a
  // byte: the bus's way to this UART.
  void RefreshFastWay();
  void WriteThr(uint8_t v);  // a THR write that does not go straight to the wire
  void WriteMcr(uint8_t v);
  void StartShift(uint8_t b, int64_t startUs);
  int64_t ByteTimeUs() const;
  // The status-line levels the MSR shows (the wire's, or MCR's in loopback).
  uint8_t LineBits() const;
  void SetLineBits(uint8_t lines);
  // A byte into RBR (from the line, or from THR in loop-back).
  void Deliver(uint8_t b);
  bool Dtr() const { return (mcr_ & (kMcrDtr | kMcrLoop)) == kMcrDtr; }
  bool Rts() const { return (mcr_ & (kMcrRts | kMcrLoop)) == kMcrRts; }

  int irq_;
  uint8_t masterBit_;  // the IRQ's bit on the master 8259, 0 for a slave line
  pic_internal::LiveInput out_;  // the interrupt output: conditions pending, enables, and the 8259's view
  SerialWire* wire_ = &uart_internal::unplugged;  // never null
  bool paced_ = false;
  bool direct_ = true;  // unpaced and not in loop-back: THR goes straight to the wire
  // Registers and internal state.
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, msr_ = 0, scr_ = 0;
  uint8_t lsrErrors_ = 0;  // LSR bits 1-4, latched until LSR is read
  uint8_t dll_ = 0x0C, dlm_ = 0;
  uint8_t iirOf_[16];         // IIR for each set of enabled pending conditions (SetFifoBits)
  uint8_t wireLines_ = 0;     // CTS, DSR, RI, DCD from the wire in MSR bit places
  bool gate_ = false;         // OUT2 on and not in loop-back: the output reaches the bus
  bool thrFull_ = false;      // THR holds a byte not yet moved to the shift register
  bool shifting_ = false;     // the shift register is sending a byte (paced only)
  uint8_t shiftByte_ = 0;
  int64_t shiftDoneUs_ = kPcNever;
  uint8_t pendingErrors_ = 0;
};

// Reading IIR while THR empty is the cause reported clears it.
template <bool kFast>
inline uint8_t UartCore::TakeIir() {
  const uint8_t active = out_.pend & ier_;
  const uint8_t v = iirOf_[active];
  if ((active & (kLine | kRx | kThre)) == kThre) {  // THR empty is the cause
    Clear(kThre);
    Notify<kFast>();
  }
  return v;
}

template <bool kFast>
inline uint8_t UartCore::TakeMsr() {
  const uint8_t v = msr_;
  if (msr_ & 0x0F) {
    msr_ &= 0xF0;
    Clear(kModem);
    Notify<kFast>();
  }
  return v;
}

template <bool kFast>
[[gnu::always_inline]] inline void UartCore::PutData(uint8_t v) {
  // The bus comes the fast way only while THR goes straight to the wire.
  if (kFast || direct_) {
    // The holding register is empty again at once: THRE stays raised.
    wire_->TxByte(v);
    if constexpr (kFast) {
      // A condition set only raises the output, and a live input whose
      // output was low is armed already: the 8259 has nothing to learn.
      Set(kThre);
    } else if (!(out_.pend & kThre)) {
      Set(kThre);
      UpdateIrq();
    }
  } else {
    WriteThr(v);
  }
}

template <bool kFast>
inline void UartCore::PutIer(uint8_t v) {
  ier_ = v & 0x0F;
  if constexpr (kFast) {
    out_.mask = ier_;  // gated onto the bus
  } else {
    SetMask();
  }
  // Enabling the THRE interrupt with the holding register empty raises it
  // at once: drivers rely on this to kick an idle transmitter.
  if ((ier_ & kThre) && (kFast || !thrFull_)) Set(kThre);
  Notify<kFast>();
}

inline uint8_t UartCore::ReadRegister(unsigned reg) {
  switch (reg & 7) {
    case 0: return ReadData();
    case 1: return (lcr_ & kLcrDlab) ? dlm_ : ier_;
    case 2: return TakeIir<false>();
    case 3: return lcr_;
    case 4: return mcr_;
    case 5: return ReadLsr();
    case 6: return TakeMsr<false>();
    default: return scr_;
  }
}

inline void UartCore::WriteRegister(unsigned reg, uint8_t v) {
  switch (reg & 7) {
    case 0:
      if (lcr_ & kLcrDlab) {
        dll_ = v;
      } else {
        PutData<false>(v);
      }
      return;
    case 1:
      if (lcr_ & kLcrDlab) {
        dlm_ = v;
      } else {
        PutIer<false>(v);
      }
      return;
    case 3: WriteLcr(v); return;
    case 4: WriteMcr(v); return;
    case 7: scr_ = v; return;
    default: return;  // FCR of a 16550, and the factory-test LSR and MSR
  }
}
