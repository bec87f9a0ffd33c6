/*
 * Opens COM1 on a freshly reset heap and builds the fixed 255-byte text that the output benchmarks
 * send.
 */
#include "support/bench_port.h"

#include <cstdio>

#include "runtime/heap.h"
#include "serial/com_port.h"

bool OpenBoardPort() {
  HeapReset();
  ComSetDefaults();
  ComInit(8, 8, 0, 0, 0);
  if (!ComOpen(1, 57600, 'N', 8, 1)) {
    std::fprintf(stderr, "COM1 did not open\n");
    return false;
  }
  return true;
}

PString BenchText() {
  PString text;
  // Runs from space to '~', then starts over.
  for (int i = 0; i < 255; ++i) text.Append(uint8_t(' ' + i % 95));
  return text;
}
