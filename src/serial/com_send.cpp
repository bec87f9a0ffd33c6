// Serial port driver: queueing bytes for the transmit ring, and the modem
// status tests the board polls.
#include "serial/com_send.h"

#include "pc/machine.h"
#include "pc/ports.h"
#include "serial/com_port.h"
#include "serial/com_receive.h"

void ComPutChar(uint8_t ch) {
  int16_t next = TxHead == TxLast ? int16_t(0) : int16_t(TxHead + 1);
  bool room = next != TxTail;
  // Full ring: wait for the interrupt routine to move TxTail, one wait unit
  // at a time, reading it afresh after each.
  for (int16_t i = 0; !room && i < TxWaitUnits; ++i) {
    SpinLoop(WaitUnit);
    room = next != TxTail;
  }
  if (room) {
    TxBuffer[TxHead] = ch;  // the slot is filled before TxHead passes it
    TxHead = next;
    ++TxCount;
    if (TxCount > TxPeak) TxPeak = TxCount;
  } else {
    TxTimeout = true;
  }
  ComStartTransmit();
}

void ComPutString(std::string_view s) {
  for (char c : s) ComPutChar(uint8_t(c));
}

bool ComCarrier() { return (PortIn(MsrPort) & 0x80) || IgnoreCarrier; }

bool CarrierLost() { return !(PortIn(MsrPort) & 0x80) && !IgnoreCarrier; }

bool ComRinging() { return (PortIn(MsrPort) & 0x40) != 0; }
