// The 8250 / 16450 UART model (a 16550 with its FIFOs off behaves the same).
//
// Registers at base+0..7: RBR/THR (DLL with DLAB), IER (DLM with DLAB), IIR,
// LCR, MCR, LSR, MSR, SCR. IIR reports the highest-priority pending cause:
// line status, received data, THR empty, modem status. THRE is raised when
// the holding register empties or when IER bit 1 is set while it is empty;
// it is cleared by reading IIR while it is the reported cause, or by writing
// THR. MSR delta bits and LSR error bits clear when read. A byte arriving
// with RBR still full is an overrun. The interrupt output reaches the 8259
// only while OUT2 is on.
//
// The far side is a SerialWire. Transmit either takes ten bit times per byte
// at the programmed divisor (paced) or completes as soon as it is written.
// The registers themselves are UartCore's (uart_core.h).
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/uart_core.h"

class Uart8250 : public UartCore, public IoDevice, public PcDevice {
 public:
  // Claims ports base..base+7 and joins the machine's device list; the
  // destructor gives both back.
  Uart8250(uint16_t base, int irq);
  ~Uart8250() override;

  // nullptr unplugs it.
  void Attach(SerialWire* wire) { wire_ = wire ? wire : &uart_internal::unplugged; }
  void SetPaced(bool paced) {
    paced_ = paced;
    direct_ = !paced_ && !(mcr_ & kMcrLoop);
    RefreshFastWay();
  }

  // Far side: true while RBR holds no unread byte (the line may deliver).
  bool ReceiverEmpty() const { return !RbrFull(); }
  // A byte arrives from the line. With RBR still full it is an overrun.
  void ReceiveByte(uint8_t b);
  // A line error arrives with the next byte (LSR bits 2-4: parity, framing,
  // break).
  void ReceiveError(uint8_t lsrBits);
  // The modem's status lines.
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);

  // Inspection.
  using UartCore::Divisor;
  // Line speed from the divisor (115200 / divisor), 0 when the divisor is 0.
  uint32_t Bps() const;
  using UartCore::Dtr;
  using UartCore::Rts;
  bool Out2() const;
  uint8_t Lcr() const;
  uint8_t Mcr() const;
  uint8_t Ier() const;
  uint8_t Scr() const { return scr_; }
  // LSR and MSR as a read would return them, without clearing anything.
  using UartCore::PeekLsr;
  uint8_t PeekMsr() const { return msr_; }
  // The IIR value a read would return now, without clearing THRE.
  uint8_t PeekIir() const { return Iir(); }
  // Level of the interrupt output as the 8259 sees it (after OUT2).
  bool IrqLine() const { return out_.bit ? OutputLevel() : out_.line; }
  uint16_t Base() const { return base_; }
  // True while the UART is programmed to interrupt (a driver owns it).
  bool InterruptsOn() const;

  // Tests: behave as a 16550 whose FIFOs some program has switched on
  // (IIR bits 7-6 read set).
  void SetFifosEnabled(bool on) { SetFifoBits(on ? 0xC0 : 0); }

  // IoDevice
  uint8_t In(uint16_t port) override { return ReadRegister(unsigned(port - base_)); }
  void Out(uint16_t port, uint8_t value) override { WriteRegister(unsigned(port - base_), value); }
  // PcDevice: paced transmit completion.
  int64_t NextEventUs() const override { return shiftDoneUs_; }
  void Advance(int64_t nowUs) override;

 private:
  uint16_t base_;
};
