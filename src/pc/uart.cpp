// The 8250 / 16450 UART on the machine: its ports, its place among the
// devices, paced transmit, loop-back and the far side's inputs. The
// registers' own work is inline in uart_core.h.
#include "pc/uart.h"

#include "pc/pic.h"

namespace {

class Unplugged : public SerialWire {
 public:
  void TxByte(uint8_t) override {}
};
Unplugged unpluggedWire;

constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// Which UART holds each base address now. A replacement may be built before
// the one it replaces is destroyed (unique_ptr assignment); the old one must
// then leave the ports to the new one.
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

// The ports' handlers on the bus. An access that comes this way makes the
// UART the one the bus reaches without a call from then on.
uint8_t ReadUartPort(IoDevice* dev, uint16_t port) {
  auto* u = static_cast<Uart8250*>(dev);
  PortsUseFastUart(u->Base(), u);
  return u->In(port);
}

void WriteUartPort(IoDevice* dev, uint16_t port, uint8_t value) {
  auto* u = static_cast<Uart8250*>(dev);
  PortsUseFastUart(u->Base(), u);
  u->Out(port, value);
}

}  // namespace

SerialWire& uart_internal::unplugged = unpluggedWire;

Uart8250::Uart8250(uint16_t base, int irq) : UartCore(irq), base_(base) {
  if (Claim* c = ClaimFor(base_)) *c = {base_, this};
  for (int r = 0; r < 8; ++r) MapPort(uint16_t(base_ + r), this, ReadUartPort, WriteUartPort);
  PcAddDevice(this);
}

Uart8250::~Uart8250() {
  PcRemoveDevice(this);
  // The output leaves the bus, superseded or not: a replacement starts with
  // its own output low, and a request left behind would be answered for a
  // UART that is gone (and, driven, would swallow the replacement's first).
  const bool driven = !out_.bit;
  PicDropLiveInput(&out_);
  if (driven && out_.line) PicSetIrqLine(irq_, false);
  Claim* c = ClaimFor(base_);
  if (c && c->uart != this) return;  // superseded: the ports are another's now
  if (c) c->uart = nullptr;
  MapPorts(base_, 8, nullptr);
}

void UartCore::RefreshFastWay() {
  if (ports_internal::fast.uart == this) PortsUseFastUart(uint16_t(ports_internal::fast.base), this);
}

void UartCore::WriteLcr(uint8_t v) {
  lcr_ = v;
  RefreshFastWay();
}

void UartCore::WriteThr(uint8_t v) {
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
    RefreshFastWay();
  }
  UpdateIrq();
}

int64_t UartCore::ByteTimeUs() const {
  uint32_t div = Divisor();
  if (div == 0) div = 65536;
  int data = 5 + (lcr_ & 3);
  int halfBits = 2 * (1 + data + ((lcr_ & 0x08) ? 1 : 0));
  halfBits += (lcr_ & 0x04) ? (data == 5 ? 3 : 4) : 2;
  return int64_t(halfBits) * div * 1000000 / (2 * 115200);
}

void UartCore::StartShift(uint8_t b, int64_t startUs) {
  shifting_ = true;
  shiftByte_ = b;
  shiftDoneUs_ = startUs + ByteTimeUs();
}

void Uart8250::Advance(int64_t nowUs) {
  bool changed = false;
  while (shifting_ && nowUs >= shiftDoneUs_) {
    wire_->TxByte(shiftByte_);
    changed = true;
    if (thrFull_) {
      thrFull_ = false;
      RefreshFastWay();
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

uint8_t UartCore::LineBits() const {
  if (!(mcr_ & kMcrLoop)) return wireLines_;
  uint8_t v = 0;
  if (mcr_ & kMcrRts) v |= kMsrCts;
  if (mcr_ & kMcrDtr) v |= kMsrDsr;
  if (mcr_ & kMcrOut1) v |= kMsrRi;
  if (mcr_ & kMcrOut2) v |= kMsrDcd;
  return v;
}

void UartCore::SetLineBits(uint8_t lines) {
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

void UartCore::WriteMcr(uint8_t v) {
  v &= 0x1F;
  bool oldDtr = Dtr(), oldRts = Rts();
  mcr_ = v;
  direct_ = !paced_ && !(mcr_ & kMcrLoop);
  // OUT2 gates the output onto the bus; in loop-back the OUT2 pin is held
  // inactive, so the PC sees no interrupt then.
  gate_ = (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  SetMask();
  RefreshFastWay();
  SetLineBits(LineBits());
  bool dtr = Dtr(), rts = Rts();
  if (dtr != oldDtr || rts != oldRts) wire_->ControlLines(dtr, rts);
  UpdateIrq();
}

void UartCore::Deliver(uint8_t b) {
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

uint32_t Uart8250::Bps() const {
  uint16_t d = Divisor();
  return d ? 115200u / d : 0;
}

bool Uart8250::Out2() const { return (mcr_ & kMcrOut2) != 0; }
uint8_t Uart8250::Lcr() const { return lcr_; }
uint8_t Uart8250::Mcr() const { return mcr_; }
uint8_t Uart8250::Ier() const { return ier_; }
bool Uart8250::InterruptsOn() const { return (ier_ & 0x0F) && (mcr_ & kMcrOut2); }
