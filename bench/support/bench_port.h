// In-process benchmarks of the output path: COM1 opened by the driver as the
// call-waiting loop opens it (8-byte rings), and the text they send.
#pragma once

#include "runtime/pstring.h"

// HeapReset, ComSetDefaults, ComInit(8, 8, 0, 0, 0), ComOpen(COM1). The
// UART must exist; false (with a message) when the port does not open.
bool OpenBoardPort();
// 255 printable bytes.
PString BenchText();
