// The message base: MESSAGE.QFD (headers) and MSGTEXT.QFD (text lines).
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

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

// A message line as the editor keeps it (78 characters at most).
using MessageLine = PStr<78>;
// The highest line number of MSGTEXT.QFD a header can point to.
constexpr long kLastMessageLine = 65535;
// Append a message: its lines to MSGTEXT.QFD, then the header (FirstLine and
// LineCount filled in here) to MESSAGE.QFD. False, with neither file
// changed, when its lines would go past kLastMessageLine.
bool AppendMessage(MessageHeader& header, const MessageLine* lines, int lineCount);
