// Output to the caller and the console: Print, PrintLn, SetColor, and
// Disconnect, with the four flags of a call.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

extern bool LocalMode;        // local log-on: nothing goes to the modem
extern bool AnsiFlag;         // colour codes reach the console and the caller
extern bool HangUpFlag;       // the call is over; every routine returns
extern bool OutputAbortFlag;  // an abort key cut the output short

void Print(PString text);
void PrintLn(PString text);
inline void PrintLn() { PrintLn(PString()); }
void SetColor(int n);
void Disconnect();
