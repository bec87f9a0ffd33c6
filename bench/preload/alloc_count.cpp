// An allocator shim for bench/call_memory, loaded into the real board
// process with LD_PRELOAD: it counts every malloc, calloc, realloc and
// memalign-family call (operator new comes through malloc) of the process
// that loaded it, in a small file shared with the bench
// ($QF_ALLOC_COUNT_FILE). While the bench sets `tracing`, the call stacks
// of the first allocations are kept there too, for the bench to name.
// Children forked by the process (doors) and programs they run count
// nothing: the file belongs to the first process that loaded the shim.
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "preload/alloc_count.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

AllocCounts* shared = nullptr;
bool counting = false;
thread_local bool inHook = false;

void Note(size_t bytes) {
  if (!counting || inHook) return;
  inHook = true;
  std::atomic_ref<uint64_t>(shared->count).fetch_add(1, std::memory_order_relaxed);
  std::atomic_ref<uint64_t>(shared->bytes).fetch_add(bytes, std::memory_order_relaxed);
  if (std::atomic_ref<uint32_t>(shared->tracing).load(std::memory_order_relaxed)) {
    const uint32_t at = std::atomic_ref<uint32_t>(shared->traced).fetch_add(1, std::memory_order_relaxed);
    if (at < kAllocTraced) {
      AllocStack& s = shared->stacks[at];
      void* frames[kAllocDepth];
      const int n = backtrace(frames, kAllocDepth);
      for (int i = 0; i < n; ++i) s.frames[i] = uint64_t(reinterpret_cast<uintptr_t>(frames[i]));
      s.depth = uint32_t(n);
      s.bytes = bytes;
    }
  }
  inHook = false;
}

void StopInChild() { counting = false; }

__attribute__((constructor)) void Start() {
  const char* path = getenv("QF_ALLOC_COUNT_FILE");
  if (!path || !*path) return;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* p = mmap(nullptr, sizeof(AllocCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return;
  shared = static_cast<AllocCounts*>(p);
  int32_t none = 0;
  if (!std::atomic_ref<int32_t>(shared->pid).compare_exchange_strong(none, int32_t(getpid()))) return;
  // The unwinder loads its library (and allocates) on its first use.
  void* frames[4];
  inHook = true;
  backtrace(frames, 4);
  inHook = false;
  pthread_atfork(nullptr, nullptr, StopInChild);
  counting = true;
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  Note(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Note(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Note(n);
  return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n) {
  Note(n);
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
  Note(n);
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  Note(n);
  void* p = __libc_memalign(align, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
