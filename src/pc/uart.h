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
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/ports.h"

// Whatever is plugged into the serial port: it receives the bytes the UART
// sends and sees its output lines.
class SerialWire {
 public:
  virtual ~SerialWire() = default;
  // A byte has left the UART's shift register onto the line.
  virtual void TxByte(uint8_t b) = 0;
  // DTR or RTS changed.
  virtual void ControlLines(bool dtr, bool rts) { (void)dtr; (void)rts; }
};

class Uart8250 : public IoDevice, public PcDevice {
 public:
  // Claims ports base..base+7 and joins the machine's device list; the
  // destructor gives both back.
  Uart8250(uint16_t base, int irq);
  ~Uart8250() override;

  void Attach(SerialWire* wire) { wire_ = wire; }
  void SetPaced(bool paced) {
    paced_ = paced;
    direct_ = !paced_ && !(mcr_ & 0x10);
  }

  // Far side: true while RBR holds no unread byte (the line may deliver).
  bool ReceiverEmpty() const { return !(pend_ & kRx); }
  // A byte arrives from the line. With RBR still full it is an overrun.
  void ReceiveByte(uint8_t b);
  // A line error arrives with the next byte (LSR bits 2-4: parity, framing,
  // break).
  void ReceiveError(uint8_t lsrBits);
  // The modem's status lines.
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);

  // Inspection.
  uint16_t Divisor() const;
  // Line speed from the divisor (115200 / divisor), 0 when the divisor is 0.
  uint32_t Bps() const;
  bool Dtr() const;
  bool Rts() const;
  bool Out2() const;
  uint8_t Lcr() const;
  uint8_t Mcr() const;
  uint8_t Ier() const;
  uint8_t Scr() const { return scr_; }
  // LSR and MSR as a read would return them, without clearing anything.
  uint8_t PeekLsr() const;
  uint8_t PeekMsr() const { return msr_; }
  // The IIR value a read would return now, without clearing THRE.
  uint8_t PeekIir() const { return uint8_t(cause_ | fifoBits_); }
  // Level of the interrupt output as the 8259 sees it (after OUT2).
  bool IrqLine() const { return irqLine_; }
  // Bytes moved onto the line since construction.
  uint64_t BytesSent() const { return bytesSent_; }
  uint16_t Base() const { return base_; }
  // True while the UART is programmed to interrupt (a driver owns it).
  bool InterruptsOn() const;

  // Tests: behave as a 16550 whose FIFOs some program has switched on
  // (IIR bits 7-6 read set).
  void SetFifosEnabled(bool on) { fifoBits_ = on ? 0xC0 : 0; }

  // IoDevice
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  // PcDevice: paced transmit completion.
  int64_t NextEventUs() const override { return shiftDoneUs_; }
  void Advance(int64_t nowUs) override;

 private:
  // Interrupt conditions, in IER bit places: received data, THR empty, line
  // status, modem status. An IER bit enables the condition at its place.
  static constexpr uint8_t kRx = 0x01, kThre = 0x02, kLine = 0x04, kModem = 0x08;

  void Set(uint8_t cond) { pend_ |= cond; }
  void Clear(uint8_t cond) { pend_ &= uint8_t(~cond); }
  bool RbrFull() const { return pend_ & kRx; }
  // Work out IIR for the current state and drive the 8259 input if its
  // level changed. Called after every change of state.
  void UpdateIrq();
  template <bool kMaster>
  void UpdateIrqOn();

  // One function per register; each port of the UART is claimed with its
  // own pair (see MapPort), and In / Out dispatch to the same functions.
  uint8_t ReadData();
  uint8_t ReadIer() const { return (lcr_ & 0x80) ? dlm_ : ier_; }
  template <bool kMaster>
  uint8_t ReadIir();
  uint8_t ReadLcr() const { return lcr_; }
  uint8_t ReadMcr() const { return mcr_; }
  uint8_t ReadLsr();
  uint8_t ReadMsr();
  uint8_t ReadScr() const { return scr_; }
  template <bool kMaster>
  void WriteData(uint8_t v);
  template <bool kMaster>
  void WriteIer(uint8_t v);
  void WriteNothing(uint8_t) {}  // FCR of a 16550, and the factory-test LSR and MSR
  void WriteLcr(uint8_t v) { lcr_ = v; }
  void WriteScr(uint8_t v) { scr_ = v; }
  template <auto Read>
  static uint8_t ReadPort(IoDevice* dev, uint16_t port);
  template <auto Write>
  static void WritePort(IoDevice* dev, uint16_t port, uint8_t value);

  void WriteThr(uint8_t v);
  void StartShift(uint8_t b, int64_t startUs);
  int64_t ByteTimeUs() const;
  void WriteMcr(uint8_t v);
  // The status-line levels the MSR shows (the wire's, or MCR's in loopback).
  uint8_t LineBits() const;
  void SetLineBits(uint8_t lines);
  void Deliver(uint8_t b);

  uint16_t base_;
  int irq_;
  uint8_t masterBit_;  // the IRQ's bit on the master 8259, 0 for a slave line
  SerialWire* wire_ = nullptr;
  bool paced_ = false;
  bool direct_ = true;  // unpaced and not in loop-back: THR goes straight to the wire
  // Registers and internal state.
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, msr_ = 0, scr_ = 0;
  uint8_t lsrErrors_ = 0;  // LSR bits 1-4, latched until LSR is read
  uint8_t dll_ = 0x0C, dlm_ = 0;
  uint8_t fifoBits_ = 0;
  uint8_t wireLines_ = 0;     // CTS, DSR, RI, DCD from the wire in MSR bit places
  uint8_t pend_ = 0;          // conditions pending (kRx .. kModem)
  uint8_t cause_ = 0x01;      // IIR bits 2-0 for pend_ & ier_
  bool gate_ = false;         // OUT2 on and not in loop-back: the output reaches the bus
  bool thrFull_ = false;      // THR holds a byte not yet moved to the shift register
  bool shifting_ = false;     // the shift register is sending a byte (paced only)
  uint8_t shiftByte_ = 0;
  int64_t shiftDoneUs_ = kPcNever;
  uint8_t pendingErrors_ = 0;
  bool irqLine_ = false;
  uint64_t bytesSent_ = 0;
};
