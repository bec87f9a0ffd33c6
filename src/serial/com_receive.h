// Serial port driver: the interrupt service routine and the main line's
// receive operations with the low-water actions that reopen the flow.
#pragma once

#include <cstdint>

void ComInterrupt();
void ComStartTransmit();
// Take one received byte if there is one (no wait); ch is 0 when none.
bool ComGetChar(uint8_t& ch);
// Take one byte, waiting up to wait * 1024 wait units; ch is 256 on timeout.
void ComGetCharWait(int16_t wait, uint16_t& ch);
// Discard received bytes until the line is quiet.
void ComFlushInput();
