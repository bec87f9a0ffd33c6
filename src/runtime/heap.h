// The board's heap: 938 paragraphs (15,008 bytes), the most the program asks
// of DOS so that the door programs find room. Allocation is by bump pointer
// and nothing is freed, which is all the board needs (its two serial rings).
// Running out stops the program with the run-time error 203, heap overflow.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kHeapBytes = 938 * 16;

void* GetMem(size_t bytes);
size_t HeapUsed();
// Tests: forget every allocation.
void HeapReset();
