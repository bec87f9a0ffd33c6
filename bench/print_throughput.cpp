// Print throughput: a caller's text through Print (carrier test, console key
// test, transmit ring, console window) on an unpaced COM1 with the board's
// 8-byte rings, and the same text in local mode (console only). Prints bytes
// per second for each.
#include <chrono>
#include <cstdio>

#include "pc/bios_serial.h"
#include "pc/console.h"
#include "pc/heap.h"
#include "pc/pic.h"
#include "pc/pstring.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "serial/com_port.h"
#include "term/output.h"

namespace {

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
  HeapReset();
  ComSetDefaults();
  ComInit(8, 8, 0, 0, 0);
  if (!ComOpen(1, 57600, 'N', 8, 1)) {
    std::fprintf(stderr, "COM1 did not open\n");
    return 1;
  }

  PString text;
  for (int i = 0; i < 255; ++i) text.Append(uint8_t(' ' + i % 95));

  double remote = Measure(text, false);
  uint64_t sent = wire.bytes;
  double local = Measure(text, true);
  ComClose(true);

  std::printf("print, remote: %.2f MB/s (%llu bytes on the line)%s\n", remote / 1e6, (unsigned long long)sent,
              HangUpFlag ? " (HUNG UP)" : "");
  std::printf("print, local: %.2f MB/s\n", local / 1e6);
  return HangUpFlag ? 1 : 0;
}
