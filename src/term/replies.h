// Small helpers for the caller's replies, shared by the services and the
// message base: prompts that respect the hang-up flag, one-key answers,
// yes/no questions, the key prompt, and cleaning a line before it is stored.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/pstring.h"

// Send the prompt and read a reply of at most maxLength characters. Sends
// nothing once the call is over; false when the hang-up flag is set (before
// or after the reply).
bool Ask(const PString& prompt, int maxLength, PString& reply, bool masked = false);
// The reply's first character in upper case; 0 for an empty reply.
uint8_t FirstKey(const PString& reply);
// One yes/no question: the prompt and a one-character reply. 'Y' or 'N';
// 0 for any other reply or when the call is over.
uint8_t AskYesNo(const PString& prompt);
// The same question until the answer is Y or N; 0 when the call ended.
uint8_t AskUntilYesNo(const PString& prompt);
// Send the lines, stopping at the first that meets the end of the call (any
// further text would drop the line again). False when the call is over.
bool SendLines(std::initializer_list<PString> lines);
// Send the key prompt line and wait for one key (the key is not used).
void PressAnyKey(const PString& promptLine);
extern const char* const kPressAnyKey;
// The line without its ^Z bytes: a text file ends at the first one, so a
// stored ^Z would hide everything after it.
PString WithoutEofBytes(const PString& line);
