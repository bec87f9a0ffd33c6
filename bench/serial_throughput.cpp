// Output path throughput: ComPutString -> transmit ring -> THRE interrupt ->
// ComInterrupt -> THR -> wire, on an unpaced COM1 with the board's 8-byte
// rings. Prints bytes per second and instructions per byte: counted by the
// processor where the kernel allows it, else by running the same loop once
// more under callgrind.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pc/bios_serial.h"
#include "pc/pic.h"
#include "pc/uart.h"
#include "runtime/pstring.h"
#include "serial/com_port.h"
#include "serial/com_send.h"
#include "support/bench_port.h"
#include "support/callgrind_run.h"

namespace {

constexpr long kCountedStrings = 4000;  // the loop run under callgrind
// Set only around the callgrind run: main starts this same program again, and a copy that sees the
// variable takes the short counted branch instead of measuring and starting yet another.
constexpr const char* kCountedRun = "QF_BENCH_SERIAL_COUNTED";

// The far end of the UART. Its byte count, held against 255 for each string sent, shows whether
// the output path lost anything.
class CountingWire : public SerialWire {
 public:
  void TxByte(uint8_t b) override {
    ++bytes;
    sum += b;
  }
  uint64_t bytes = 0;
  uint64_t sum = 0;
};

// Instructions retired by this process in user space; -1 when not allowed.
int OpenInstructionCounter() {
  perf_event_attr attr;
  // Fields left unset must be zero, and size tells the kernel which layout of the structure it is
  // given.
  std::memset(&attr, 0, sizeof attr);
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof attr;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  // Created stopped, so that nothing counts until main resets and enables it just before the loop.
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // Called by number because the C library has no wrapper. Pid 0 with cpu -1 follows the caller on
  // whichever processor it runs.
  return int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

}  // namespace

int main() {
  PicReset();
  BiosSerialInstall();
  Uart8250 com1(0x3F8, 4);
  CountingWire wire;
  com1.Attach(&wire);
  if (!OpenBoardPort()) return 1;
  const PString line = BenchText();

  if (getenv(kCountedRun)) {
    // The run under callgrind: the loop alone is instrumented.
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < kCountedStrings; ++i) ComPutString(line);
    CALLGRIND_STOP_INSTRUMENTATION;
    // 4,000 strings of 255 make 1,020,000 bytes. Any other count ends with status 1, and
    // CallgrindCount answers -1 for a command that fails.
    return wire.bytes == uint64_t(kCountedStrings) * 255 ? 0 : 1;
  }

  int counter = OpenInstructionCounter();
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_RESET, 0);
    ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
  }
  auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  long strings = 0;
  do {
    // The clock is read once per 1,000 strings (255,000 bytes), so reading it hardly weighs on the
    // figure. The last batch may run past 2 s; seconds holds the time really taken.
    for (int i = 0; i < 1000; ++i) ComPutString(line);
    strings += 1000;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (seconds < 2.0);
  long long instructions = -1;
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
    // A short read leaves -1, which selects the callgrind count below.
    if (read(counter, &instructions, sizeof instructions) != sizeof instructions) instructions = -1;
    close(counter);
  }
  ComClose(true);

  uint64_t expected = uint64_t(strings) * 255;
  std::printf("serial output: %llu bytes in %.2f s = %.2f MB/s%s\n", (unsigned long long)wire.bytes, seconds,
              double(wire.bytes) / seconds / 1e6, wire.bytes == expected ? "" : " (BYTES LOST)");
  std::printf("serial output: transmit timeouts %s\n", TxTimeout ? "yes" : "none");
  if (instructions >= 0) {
    std::printf("serial output: %.0f instructions per byte (processor count)\n",
                double(instructions) / double(wire.bytes));
  } else if (CallgrindAvailable()) {
    std::string out = std::filesystem::temp_directory_path().string() + "/serial_throughput." +
                      std::to_string(getpid()) + ".callgrind";
    setenv(kCountedRun, "1", 1);
    // The link is resolved here because /proc/self in another process would name that process.
    long long counted = CallgrindCount({std::filesystem::read_symlink("/proc/self/exe").string()}, out);
    unsetenv(kCountedRun);
    if (counted > 0) {
      std::printf("serial output: %.0f instructions per byte (callgrind, %ld strings of 255)\n",
                  double(counted) / (double(kCountedStrings) * 255), kCountedStrings);
      if (getenv("QF_BENCH_KEEP")) {
        std::printf("serial output: kept %s\n", out.c_str());
        // An empty name keeps the file from the removal below.
        out.clear();
      }
    } else {
      std::printf("serial output: the count under callgrind failed\n");
    }
    if (!out.empty()) std::remove(out.c_str());
  } else {
    std::printf("serial output: instruction count not available here\n");
  }
  return wire.bytes == expected ? 0 : 1;
}
