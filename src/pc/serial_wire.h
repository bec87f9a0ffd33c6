// Whatever is plugged into a serial port (the modem, a test's fake): it
// receives the bytes the UART sends and sees its output lines. What comes
// back (received bytes, CTS, DSR, RI, DCD) goes to the UART itself.
#pragma once

#include <cstdint>

class SerialWire {
 public:
  virtual ~SerialWire() = default;
  // A byte has left the UART's shift register onto the line.
  virtual void TxByte(uint8_t b) = 0;
  // DTR or RTS changed.
  virtual void ControlLines(bool dtr, bool rts) { (void)dtr; (void)rts; }
};
