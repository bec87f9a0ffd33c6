// Print throughput: a caller's text through Print (carrier test, console key
// test, transmit ring, console window) on an unpaced COM1 with the board's
// 8-byte rings, and the same text in local mode (console only). Prints bytes
// per second for each, and instructions per byte counted by running a fixed
// number of texts once more under callgrind.
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pc/bios_serial.h"
#include "pc/console.h"
#include "pc/pic.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "runtime/pstring.h"
#include "serial/com_port.h"
#include "support/bench_port.h"
#include "support/callgrind_run.h"
#include "term/output.h"

namespace {

constexpr long kCountedTexts = 4000;  // the loop run under callgrind
// Set to "remote" or "local" for the run under callgrind.
constexpr const char* kCountedRun = "QF_BENCH_PRINT_COUNTED";

class CarrierWire : public SerialWire {
 public:
  void TxByte(uint8_t) override { ++bytes; }
  uint64_t bytes = 0;
};

// Bytes per second of Print over two seconds.
double Measure(const PString& text, bool local) {
  LocalMode = local;
  long texts = 0;
  double seconds = 0;
  auto t0 = std::chrono::steady_clock::now();
  do {
    for (int i = 0; i < 200; ++i) Print(text);
    texts += 200;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (seconds < 2.0);
  return double(texts) * text.Length() / seconds;
}

// Instructions per byte of kCountedTexts texts in one mode, under callgrind;
// a message instead when that cannot be had.
std::string CountedPerByte(const char* mode) {
  if (!CallgrindAvailable()) return "instruction count not available here";
  std::string out = std::filesystem::temp_directory_path().string() + "/print_throughput." +
                    std::to_string(getpid()) + "." + mode + ".callgrind";
  setenv(kCountedRun, mode, 1);
  long long counted = CallgrindCount({std::filesystem::read_symlink("/proc/self/exe").string()}, out);
  unsetenv(kCountedRun);
  if (getenv("QF_BENCH_KEEP")) {
    std::printf("print, %s: kept %s\n", mode, out.c_str());
  } else {
    std::remove(out.c_str());
  }
  if (counted <= 0) return "the count under callgrind failed";
  char line[96];
  std::snprintf(line, sizeof line, "%.0f instructions per byte (callgrind, %ld texts of 255)",
                double(counted) / (double(kCountedTexts) * 255), kCountedTexts);
  return line;
}

}  // namespace

int main() {
  PicReset();
  BiosSerialInstall();
  VideoReset();
  ConInit();
  Window(1, 2, 80, 24);
  Uart8250 com1(0x3F8, 4);
  CarrierWire wire;
  com1.Attach(&wire);
  com1.SetModemInputs(true, true, false, true);
  if (!OpenBoardPort()) return 1;
  const PString text = BenchText();

  if (const char* mode = getenv(kCountedRun)) {
    // The run under callgrind: the loop alone is instrumented.
    LocalMode = std::strcmp(mode, "local") == 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (long i = 0; i < kCountedTexts; ++i) Print(text);
    CALLGRIND_STOP_INSTRUMENTATION;
    return HangUpFlag ? 1 : 0;
  }

  double remote = Measure(text, false);
  uint64_t sent = wire.bytes;
  double local = Measure(text, true);
  ComClose(true);

  std::printf("print, remote: %.2f MB/s (%llu bytes on the line)%s\n", remote / 1e6, (unsigned long long)sent,
              HangUpFlag ? " (HUNG UP)" : "");
  std::printf("print, local: %.2f MB/s\n", local / 1e6);
  if (HangUpFlag) return 1;
  std::printf("print, remote: %s\n", CountedPerByte("remote").c_str());
  std::printf("print, local: %s\n", CountedPerByte("local").c_str());
  return 0;
}
