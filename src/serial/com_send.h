// Serial port driver: queueing bytes for the transmit ring, and the modem
// status tests.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

void ComPutChar(uint8_t ch);
template <int N>
void ComPutString(const PStr<N>& s);
void ComPutString(std::string_view s);
bool ComCarrier();
bool CarrierLost();
bool ComRinging();

template <int N>
void ComPutString(const PStr<N>& s) {
  ComPutString(s.View());
}
