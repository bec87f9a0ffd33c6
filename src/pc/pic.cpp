// The two cascaded 8259A interrupt controllers of a PC/AT.
//
// Model: fixed priority (IR0 highest), fully nested, non-specific and
// specific EOI, OCW3 IRR/ISR read select, the ICW1-ICW4 init sequence (the
// vector base from ICW2 is honoured; ICW3/ICW4 are taken and ignored).
// Edge-triggered as the AT wires it: a rising edge latches the request; a
// line that falls again before the acknowledge withdraws its request (the
// real part would then answer with a spurious IR7, which no driver here
// relies on). The slave's INT output drives the master's IR2.
//
// Power-on masks are those an AT BIOS leaves after POST: master B8h (timer,
// keyboard, cascade and floppy unmasked; IRQ 3, 4, 5 and 7 masked), slave
// 9Dh (IRQ 9, 13 and 14 unmasked). Nothing in this machine raises the
// floppy, IRQ 9 or disk lines, so only the serial IRQs matter in practice.
//
// PicPendingRequest() is asked at every port write: it is worked out
// inline from the master's registers, whose IR2 is redriven from the slave
// on every change of the slave's state, and from the one live input (the
// UART the serial driver is using), whose output the chip reads itself.
#include "pc/pic.h"

#include "pc/ports.h"

pic_internal::Chip pic_internal::chips[2];

namespace {
pic_internal::LiveInput idleInput;
bool liveAllowed = true;
}  // namespace
pic_internal::LiveInput* pic_internal::live = &idleInput;

namespace {

using pic_internal::Chip;
using pic_internal::chips;
using pic_internal::live;
using pic_internal::MasterIrr;
using pic_internal::RequestToTake;

constexpr uint8_t kMasterPowerOnMask = 0xB8;
constexpr uint8_t kSlavePowerOnMask = 0x9D;

// Bit number of the request a chip would hand out, or -1.
int ChipCandidate(const Chip& c, uint8_t irr) {
  const uint8_t bit = RequestToTake(c, irr);
  return bit ? __builtin_ctz(bit) : -1;
}

void SetLine(Chip& c, uint8_t m, bool high) {
  if (high) {
    if (c.lines & m) return;
    c.lines |= m;
    c.irr |= m;
  } else {
    if (!(c.lines & m)) return;
    c.lines &= uint8_t(~m);
    c.irr &= uint8_t(~m);
  }
}

// Drive the slave's INT output onto the master's IR2.
void CascadeSlave() { SetLine(chips[0], 0x04, RequestToTake(chips[1], chips[1].irr) != 0); }

// The master's edge sense reset: the live input, too, must go low and rise
// anew before its output is a request.
void ResetLiveEdge() { live->armed = (live->pend & live->mask) ? 0 : 0xFF; }

// The live input's vector, from its bit and the master's vector base: set
// whenever either changes.
void KeepLiveVector() {
  if (live->bit) live->vector = pic_internal::MasterVector(live->bit);
}

void SetVectorBase(Chip& c, uint8_t base) {
  c.vectorBase = base;
  if (&c == &chips[0]) KeepLiveVector();
}

void Eoi(Chip& c, uint8_t ocw2) {
  switch (ocw2 & 0xE0) {
    case 0x20:  // non-specific EOI: the highest-priority bit in service
    case 0xA0:  // rotate on non-specific EOI: priority is kept fixed here
      pic_internal::NonSpecificEoi(c);
      break;
    case 0x60:  // specific EOI
    case 0xE0:
      c.isr &= uint8_t(~(1u << (ocw2 & 7)));
      break;
    default:  // rotation and priority commands: fixed priority kept
      break;
  }
}

class PicPorts : public IoDevice {
 public:
  uint8_t In(uint16_t port) override {
    Chip& c = chips[port >= 0xA0 ? 1 : 0];
    if (port & 1) return c.imr;
    if (c.readIsr) return c.isr;
    return &c == &chips[0] ? MasterIrr() : c.irr;
  }

  void Out(uint16_t port, uint8_t v) override {
    Chip& c = chips[port >= 0xA0 ? 1 : 0];
    if (!(port & 1)) {
      if (v & 0x10) {  // ICW1: start of the init sequence
        c.imr = 0;
        c.isr = 0;
        c.irr = 0;
        c.lines = 0;  // edge sense reset: a line must rise anew
        if (&c == &chips[0]) ResetLiveEdge();
        c.readIsr = false;
        c.needIcw3 = !(v & 0x02);
        c.needIcw4 = (v & 0x01) != 0;
        c.initStep = 2;
      } else if (v & 0x08) {  // OCW3
        if (v & 0x02) c.readIsr = (v & 0x01) != 0;
      } else {  // OCW2
        Eoi(c, v);
      }
    } else if (c.initStep == 2) {
      SetVectorBase(c, uint8_t(v & 0xF8));
      c.initStep = c.needIcw3 ? 3 : (c.needIcw4 ? 4 : 0);
    } else if (c.initStep == 3) {
      c.initStep = c.needIcw4 ? 4 : 0;
    } else if (c.initStep == 4) {
      c.initStep = 0;
    } else {
      c.imr = v;  // OCW1
    }
    // A change of the slave, or the master's ICW1 (its edge sense reset),
    // drives IR2 anew; anything else on the master leaves it as it was.
    if (&c == &chips[1] || (!(port & 1) && (v & 0x10))) CascadeSlave();
  }
};

PicPorts picPorts;

// The master's command port has writers of its own: a serial interrupt
// routine ends every entry with a non-specific EOI there, straight to it.
uint8_t ReadMasterCommand(IoDevice* dev, uint16_t port) { return dev->In(port); }
void WriteMasterCommand(IoDevice* dev, uint16_t port, uint8_t v) {
  if (v == 0x20) {
    PicMasterEoi();
  } else {
    dev->Out(port, v);
  }
}

}  // namespace

// The master's own lines take the inline path in pic.h; this is the rest.
void pic_internal::SetSlaveIrqLine(int irq, bool high) {
  if (irq < 0 || irq > 15) return;
  if (irq == 2) irq = 9;  // the bus's IRQ 2 pin is wired to the slave's IR1 on an AT
  SetLine(chips[1], uint8_t(1u << (irq & 7)), high);
  CascadeSlave();
}

uint8_t pic_internal::AcknowledgeSlow() {
  Chip& m = chips[0];
  int irq = ChipCandidate(m, MasterIrr());
  if (irq < 0) return uint8_t(m.vectorBase | 7);  // spurious IR7
  uint8_t vector = pic_internal::HandOut(uint8_t(1u << irq));
  if (irq == 2) {
    Chip& s = chips[1];
    int sirq = ChipCandidate(s, s.irr);
    if (sirq < 0) {
      vector = uint8_t(s.vectorBase | 7);
    } else {
      uint8_t sbit = uint8_t(1u << sirq);
      s.irr &= uint8_t(~sbit);
      s.isr |= sbit;
      vector = uint8_t(s.vectorBase | sirq);
    }
    CascadeSlave();
  }
  return vector;
}

void PicReset() {
  chips[0] = Chip{};
  chips[1] = Chip{};
  SetVectorBase(chips[0], 0x08);
  SetVectorBase(chips[1], 0x70);
  chips[0].imr = kMasterPowerOnMask;
  chips[1].imr = kSlavePowerOnMask;
  ResetLiveEdge();
  MapPort(0x20, &picPorts, ReadMasterCommand, WriteMasterCommand);
  MapPorts(0x21, 1, &picPorts);
  MapPorts(0xA0, 2, &picPorts);
}

namespace {
// No input is read live any more; the bus reaches only a live output the
// fast way.
void EndLiveInput() {
  live->bit = 0;
  live = &idleInput;
  PortsDropFastUart();
}

// The live input drives its line again, at its level now: high and armed
// is a request, high and not armed a line already handed out.
void DriveLiveInputAgain() {
  pic_internal::LiveInput& in = *live;
  if (!in.bit) return;
  Chip& m = chips[0];
  in.line = (in.pend & in.mask) != 0;
  if (in.line) {
    m.lines |= in.bit;
    if (in.armed) m.irr |= in.bit;
  }
  EndLiveInput();
}
}  // namespace

void PicUseLiveInput(pic_internal::LiveInput* in, uint8_t bit) {
  if (!liveAllowed || live == in) return;
  DriveLiveInputAgain();
  // What the driven line held: a request not yet handed out (armed), one
  // handed out and still high (not armed), or a low line (armed). The
  // line is the live input's alone from now on (two outputs driving one
  // line fight on the real bus as well).
  Chip& m = chips[0];
  in->armed = (!in->line || (m.irr & bit)) ? 0xFF : 0;
  m.lines &= uint8_t(~bit);
  m.irr &= uint8_t(~bit);
  in->bit = bit;
  live = in;
  KeepLiveVector();
}

void PicDropLiveInput(pic_internal::LiveInput* in) {
  if (live == in) EndLiveInput();
}

void PicAllowLiveInputs(bool allow) {
  liveAllowed = allow;
  if (!allow) DriveLiveInputAgain();
}

uint8_t PicMask(int chip) { return chips[chip & 1].imr; }
uint8_t PicRequest(int chip) { return (chip & 1) ? chips[1].irr : MasterIrr(); }
uint8_t PicInService(int chip) { return chips[chip & 1].isr; }
