// The board's small heap, carved from one static block.
#include "runtime/heap.h"

#include <cstdio>

#include "runtime/exitproc.h"

namespace {
alignas(16) uint8_t heap[kHeapBytes];
size_t used = 0;
}  // namespace

void* GetMem(size_t bytes) {
  size_t rounded = (bytes + 15) & ~size_t(15);  // whole paragraphs
  if (rounded > kHeapBytes - used) {
    std::fprintf(stderr, "Runtime error 203: heap overflow\n");
    Halt(203);
  }
  void* p = heap + used;
  used += rounded;
  return p;
}

size_t HeapUsed() { return used; }

void HeapReset() { used = 0; }
