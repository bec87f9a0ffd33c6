// The emulated 8250 as the modem's DTE.
#include "modem/dte_side.h"

#include "pc/uart.h"

bool UartDte::ReceiverEmpty() const { return uart_->ReceiverEmpty(); }
void UartDte::ReceiveByte(uint8_t b) { uart_->ReceiveByte(b); }
void UartDte::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) { uart_->SetModemInputs(cts, dsr, ri, dcd); }
bool UartDte::Dtr() const { return uart_->Dtr(); }
// A change in this value makes NextEventUs return 0, and on a rise Advance clears any XOFF still
// held.
bool UartDte::DriverActive() const { return uart_->InterruptsOn(); }
// Outside the Online state, 0 makes ByteTimeUs fall back to the connect speed.
uint32_t UartDte::Bps() const { return uart_->Bps(); }
