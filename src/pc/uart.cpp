// The 8250 / 16450 UART model: registers, interrupt causes, the receiver's
// single holding register, the transmitter's holding and shift registers,
// and the modem status lines, with loop-back as the data sheet wires it.
//
// The four interrupt conditions are kept as bits in IER places, so that IIR
// is a table look-up of (conditions AND IER), worked out once per change of
// state; the 8259 input is driven only on a change of level. The transmit
// path (THR write -> THRE -> IIR read) thus costs a few instructions per
// register access and never allocates.
#include "pc/uart.h"

#include "pc/pic.h"

namespace {

constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// IIR for each set of enabled pending conditions (kRx 1, kThre 2, kLine 4,
// kModem 8): line status 06h before received data 04h before THR empty 02h
// before modem status 00h; 01h for none.
constexpr uint8_t CauseOf(int active) {
  return (active & 4) ? 0x06 : (active & 1) ? 0x04 : (active & 2) ? 0x02 : (active & 8) ? 0x00 : 0x01;
}
constexpr uint8_t kCause[16] = {
    CauseOf(0), CauseOf(1), CauseOf(2),  CauseOf(3),  CauseOf(4),  CauseOf(5),  CauseOf(6),  CauseOf(7),
    CauseOf(8), CauseOf(9), CauseOf(10), CauseOf(11), CauseOf(12), CauseOf(13), CauseOf(14), CauseOf(15),
};

// Which UART holds each base address now. A replacement may be built before
// the one it replaces is destroyed (unique_ptr assignment); the old one must
// then leave the ports and the IRQ line to the new one.
struct Claim {
  uint16_t base;
  const Uart8250* uart;
};
Claim claims[8];

Claim* ClaimFor(uint16_t base) {
  Claim* freeSlot = nullptr;
  for (Claim& c : claims) {
    if (c.uart && c.base == base) return &c;
    if (!c.uart && !freeSlot) freeSlot = &c;
  }
  return freeSlot;
}

}  // namespace

template <auto Read>
uint8_t Uart8250::ReadPort(IoDevice* dev, uint16_t) {
  return (static_cast<Uart8250*>(dev)->*Read)();
}

template <auto Write>
void Uart8250::WritePort(IoDevice* dev, uint16_t, uint8_t value) {
  (static_cast<Uart8250*>(dev)->*Write)(value);
}

Uart8250::Uart8250(uint16_t base, int irq)
    : base_(base), irq_(irq), masterBit_(irq >= 0 && irq < 8 && irq != 2 ? uint8_t(1u << irq) : 0) {
  if (Claim* c = ClaimFor(base_)) *c = {base_, this};
  // The registers of the transmit path each come in two builds, for a line
  // on the master 8259 and for one on the slave.
  const bool m = masterBit_ != 0;
  const PortReader readers[8] = {
      ReadPort<&Uart8250::ReadData>, ReadPort<&Uart8250::ReadIer>,
      m ? ReadPort<&Uart8250::ReadIir<true>> : ReadPort<&Uart8250::ReadIir<false>>,
      ReadPort<&Uart8250::ReadLcr>,  ReadPort<&Uart8250::ReadMcr>, ReadPort<&Uart8250::ReadLsr>,
      ReadPort<&Uart8250::ReadMsr>,  ReadPort<&Uart8250::ReadScr>,
  };
  const PortWriter writers[8] = {
      m ? WritePort<&Uart8250::WriteData<true>> : WritePort<&Uart8250::WriteData<false>>,
      m ? WritePort<&Uart8250::WriteIer<true>> : WritePort<&Uart8250::WriteIer<false>>,
      WritePort<&Uart8250::WriteNothing>, WritePort<&Uart8250::WriteLcr>,     WritePort<&Uart8250::WriteMcr>,
      WritePort<&Uart8250::WriteNothing>, WritePort<&Uart8250::WriteNothing>, WritePort<&Uart8250::WriteScr>,
  };
  for (int r = 0; r < 8; ++r) MapPort(uint16_t(base_ + r), this, readers[r], writers[r]);
  PcAddDevice(this);
}

Uart8250::~Uart8250() {
  PcRemoveDevice(this);
  Claim* c = ClaimFor(base_);
  if (c && c->uart != this) return;  // superseded: the ports are another's now
  if (c) c->uart = nullptr;
  if (irqLine_) PicSetIrqLine(irq_, false);
  MapPorts(base_, 8, nullptr);
}

// The transmit path changes THRE and with it the line twice for every byte:
// a line on the master is driven inline, so that its register functions
// need no stack frame; a slave's is the 8259's own work.
template <bool kMaster>
inline void Uart8250::UpdateIrqOn() {
  const uint8_t active = uint8_t(pend_ & ier_);
  cause_ = kCause[active];
  const bool level = gate_ && active;
  if (level == irqLine_) return;
  irqLine_ = level;
  if constexpr (kMaster) {
    PicSetMasterLine(masterBit_, level);
  } else {
    PicSetIrqLine(irq_, level);
  }
}

void Uart8250::UpdateIrq() {
  if (masterBit_) {
    UpdateIrqOn<true>();
  } else {
    UpdateIrqOn<false>();
  }
}

uint8_t Uart8250::PeekLsr() const {
  uint8_t v = lsrErrors_;
  if (RbrFull()) v |= 0x01;
  if (!thrFull_) v |= 0x20;
  if (!thrFull_ && !shifting_) v |= 0x40;
  return v;
}

uint8_t Uart8250::ReadData() {
  if (lcr_ & kLcrDlab) return dll_;
  if (RbrFull()) {
    Clear(kRx);
    UpdateIrq();
  }
  return rbr_;
}

template <bool kMaster>
uint8_t Uart8250::ReadIir() {
  uint8_t c = cause_;
  if (c == 0x02) {
    Clear(kThre);
    UpdateIrqOn<kMaster>();
  }
  return uint8_t(c | fifoBits_);
}

uint8_t Uart8250::ReadLsr() {
  uint8_t v = PeekLsr();
  if (lsrErrors_) {
    lsrErrors_ = 0;
    Clear(kLine);
    UpdateIrq();
  }
  return v;
}

uint8_t Uart8250::ReadMsr() {
  uint8_t v = msr_;
  if (msr_ & 0x0F) {
    msr_ &= 0xF0;
    Clear(kModem);
    UpdateIrq();
  }
  return v;
}

uint8_t Uart8250::In(uint16_t port) {
  switch ((port - base_) & 7) {
    case 0: return ReadData();
    case 1: return ReadIer();
    case 2: return masterBit_ ? ReadIir<true>() : ReadIir<false>();
    case 3: return ReadLcr();
    case 4: return ReadMcr();
    case 5: return ReadLsr();
    case 6: return ReadMsr();
    default: return ReadScr();
  }
}

template <bool kMaster>
void Uart8250::WriteData(uint8_t v) {
  if (lcr_ & kLcrDlab) {
    dll_ = v;
  } else if (direct_) {
    // The holding register is empty again at once: THRE stays raised.
    if (wire_) wire_->TxByte(v);
    ++bytesSent_;
    if (!(pend_ & kThre)) {
      Set(kThre);
      UpdateIrqOn<kMaster>();
    }
  } else {
    WriteThr(v);
  }
}

template <bool kMaster>
void Uart8250::WriteIer(uint8_t v) {
  if (lcr_ & kLcrDlab) {
    dlm_ = v;
    return;
  }
  ier_ = v & 0x0F;
  // Enabling the THRE interrupt with the holding register empty raises
  // it at once: drivers rely on this to kick an idle transmitter.
  if ((ier_ & kThre) && !thrFull_) Set(kThre);
  UpdateIrqOn<kMaster>();
}

void Uart8250::Out(uint16_t port, uint8_t value) {
  switch ((port - base_) & 7) {
    case 0: masterBit_ ? WriteData<true>(value) : WriteData<false>(value); return;
    case 1: masterBit_ ? WriteIer<true>(value) : WriteIer<false>(value); return;
    case 3: WriteLcr(value); return;
    case 4: WriteMcr(value); return;
    case 7: WriteScr(value); return;
    default: WriteNothing(value); return;
  }
}

// A THR write that does not go straight to the wire (see WriteData).
void Uart8250::WriteThr(uint8_t v) {
  if (mcr_ & kMcrLoop) {
    Deliver(v);
    Set(kThre);
  } else if (!shifting_) {
    StartShift(v, PcNowUs());
    Set(kThre);  // moved straight on to the shift register
  } else {
    thr_ = v;  // a second write before THRE overwrites, as on the chip
    thrFull_ = true;
    Clear(kThre);
  }
  UpdateIrq();
}

int64_t Uart8250::ByteTimeUs() const {
  uint32_t div = Divisor();
  if (div == 0) div = 65536;
  int data = 5 + (lcr_ & 3);
  int halfBits = 2 * (1 + data + ((lcr_ & 0x08) ? 1 : 0));
  halfBits += (lcr_ & 0x04) ? (data == 5 ? 3 : 4) : 2;
  return int64_t(halfBits) * div * 1000000 / (2 * 115200);
}

void Uart8250::StartShift(uint8_t b, int64_t startUs) {
  shifting_ = true;
  shiftByte_ = b;
  shiftDoneUs_ = startUs + ByteTimeUs();
}

void Uart8250::Advance(int64_t nowUs) {
  bool changed = false;
  while (shifting_ && nowUs >= shiftDoneUs_) {
    if (wire_) wire_->TxByte(shiftByte_);
    ++bytesSent_;
    changed = true;
    if (thrFull_) {
      thrFull_ = false;
      // Chained on the last stop bit, so a late wake-up keeps the line rate.
      StartShift(thr_, shiftDoneUs_);
      Set(kThre);
    } else {
      shifting_ = false;
      shiftDoneUs_ = kPcNever;
    }
  }
  if (changed) {
    UpdateIrq();
    PcActivity();
  }
}

uint8_t Uart8250::LineBits() const {
  if (!(mcr_ & kMcrLoop)) return wireLines_;
  uint8_t v = 0;
  if (mcr_ & kMcrRts) v |= kMsrCts;
  if (mcr_ & kMcrDtr) v |= kMsrDsr;
  if (mcr_ & kMcrOut1) v |= kMsrRi;
  if (mcr_ & kMcrOut2) v |= kMsrDcd;
  return v;
}

void Uart8250::SetLineBits(uint8_t lines) {
  uint8_t old = msr_ & 0xF0;
  if (old == lines) return;
  uint8_t changed = old ^ lines;
  uint8_t delta = 0;
  if (changed & kMsrCts) delta |= 0x01;
  if (changed & kMsrDsr) delta |= 0x02;
  if ((old & kMsrRi) && !(lines & kMsrRi)) delta |= 0x04;  // trailing edge only
  if (changed & kMsrDcd) delta |= 0x08;
  msr_ = uint8_t(lines | (msr_ & 0x0F) | delta);
  if (msr_ & 0x0F) Set(kModem);
  UpdateIrq();
  PcActivity();
}

void Uart8250::WriteMcr(uint8_t v) {
  v &= 0x1F;
  bool oldDtr = Dtr(), oldRts = Rts();
  mcr_ = v;
  direct_ = !paced_ && !(mcr_ & kMcrLoop);
  // OUT2 gates the output onto the bus; in loop-back the OUT2 pin is held
  // inactive, so the PC sees no interrupt then.
  gate_ = (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  SetLineBits(LineBits());
  bool dtr = Dtr(), rts = Rts();
  if (wire_ && (dtr != oldDtr || rts != oldRts)) wire_->ControlLines(dtr, rts);
  UpdateIrq();
}

void Uart8250::Deliver(uint8_t b) {
  if (RbrFull()) lsrErrors_ |= 0x02;  // overrun: the unread byte is lost
  rbr_ = b;
  Set(kRx);
  lsrErrors_ |= pendingErrors_;
  pendingErrors_ = 0;
  if (lsrErrors_) Set(kLine);
  UpdateIrq();
  PcActivity();
}

void Uart8250::ReceiveByte(uint8_t b) {
  if (mcr_ & kMcrLoop) return;  // the receiver listens to the transmitter then
  Deliver(b);
}

void Uart8250::ReceiveError(uint8_t lsrBits) { pendingErrors_ |= uint8_t(lsrBits & 0x1C); }

void Uart8250::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) {
  wireLines_ = uint8_t((cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0) | (ri ? kMsrRi : 0) | (dcd ? kMsrDcd : 0));
  if (!(mcr_ & kMcrLoop)) SetLineBits(wireLines_);
}

uint16_t Uart8250::Divisor() const { return uint16_t(dlm_ << 8 | dll_); }

uint32_t Uart8250::Bps() const {
  uint16_t d = Divisor();
  return d ? 115200u / d : 0;
}

// The outputs as the wire sees them: held inactive in loop-back.
bool Uart8250::Dtr() const { return (mcr_ & (kMcrDtr | kMcrLoop)) == kMcrDtr; }
bool Uart8250::Rts() const { return (mcr_ & (kMcrRts | kMcrLoop)) == kMcrRts; }
bool Uart8250::Out2() const { return (mcr_ & kMcrOut2) != 0; }
uint8_t Uart8250::Lcr() const { return lcr_; }
uint8_t Uart8250::Mcr() const { return mcr_; }
uint8_t Uart8250::Ier() const { return ier_; }
bool Uart8250::InterruptsOn() const { return (ier_ & 0x0F) && (mcr_ & kMcrOut2); }
