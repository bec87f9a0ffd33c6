// The modem's view of the serial port it is plugged into (the DTE).
//
// The modem drives the port's receive side and status inputs and reads a
// little of its state; the bytes the port sends and its DTR and RTS reach
// the modem through SerialWire (pc/serial_wire.h). UartDte adapts the emulated
// 8250; tests use a fake.
#pragma once

#include <cstdint>

class Uart8250;

class DteSide {
 public:
  virtual ~DteSide() = default;
  // True while the port's receive register is free for the next byte.
  virtual bool ReceiverEmpty() const = 0;
  virtual void ReceiveByte(uint8_t b) = 0;
  virtual void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) = 0;
  // DTR as the port drives it now.
  virtual bool Dtr() const = 0;
  // A driver owns the port (its interrupts are programmed). A port closed
  // with DTR left on reads false: the line belongs to whoever drives it.
  virtual bool DriverActive() const = 0;
  // The port's programmed speed in bit/s, 0 when unknown.
  virtual uint32_t Bps() const = 0;
};

class UartDte : public DteSide {
 public:
  explicit UartDte(Uart8250* uart) : uart_(uart) {}
  bool ReceiverEmpty() const override;
  void ReceiveByte(uint8_t b) override;
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) override;
  bool Dtr() const override;
  bool DriverActive() const override;
  uint32_t Bps() const override;
  Uart8250* Uart() const { return uart_; }

 private:
  Uart8250* uart_;
};
