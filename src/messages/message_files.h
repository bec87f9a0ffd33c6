// The message base: MESSAGE.QFD (headers) and MSGTEXT.QFD (text lines).
#pragma once

#include <cstdint>

#include "pc/pstring.h"

struct MessageHeader {
  PStr<20> To;
  PStr<20> From;
  PStr<20> Subject;
  uint8_t Private;  // boolean
  uint8_t Read;     // boolean
  Int16LE FirstLine;
  Int16LE LineCount;
};
static_assert(sizeof(MessageHeader) == 69);
constexpr int kMessageHeaderSize = sizeof(MessageHeader);

// Start-up: make both files anew with the first message when either is missing.
void CreateMessageFiles();
