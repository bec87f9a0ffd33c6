// The BIOS serial service, interrupt 14h, as an AT BIOS provides it.
//
// The port is chosen by DX from the BIOS data area's table of serial port
// addresses at 0040:0000 (COM1 to COM4; an entry of 0 means no port, and the
// call then returns the time-out status 80h in AH). Function 0 programs the
// divisor through DLAB and the line control register from the set-up byte in
// AL, then switches off every UART interrupt (IER 0); functions 0 and 3
// return the line status in AH and the modem status in AL. Functions 1 and 2 (polled send and receive) are not provided: nothing
// in this machine uses them, and they answer with the time-out status.
#pragma once

#include <cstdint>

// Fill the port address table (3F8h, 2F8h, 3E8h, 2E8h) and hook INT 14h.
void BiosSerialInstall();

// The divisor the BIOS programs for a set-up byte's speed code (bits 7-5).
uint16_t BiosSerialDivisor(uint8_t setupByte);
