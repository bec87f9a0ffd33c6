// The file the allocator shim (alloc_count.cpp) and bench/call_memory
// share: the shim counts into it, the bench reads it and turns tracing on.
#pragma once

#include <cstdint>

constexpr int kAllocDepth = 24;
constexpr uint32_t kAllocTraced = 4000;

struct AllocStack {
  uint64_t frames[kAllocDepth];
  uint32_t depth;
  uint64_t bytes;
};

struct AllocCounts {
  int32_t pid;  // the process counted (0 until the shim has loaded)
  uint32_t tracing;  // set by the bench: keep the stacks from now on
  uint32_t traced;   // stacks asked for while tracing (the first kAllocTraced kept)
  uint64_t count;
  uint64_t bytes;
  AllocStack stacks[kAllocTraced];
};
