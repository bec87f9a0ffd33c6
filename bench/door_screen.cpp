// The door screen's cost: a door's ANSI output (coloured lines, cursor
// moves, a clear screen every 24 lines, PC box characters) fed to the
// console's door screen as it goes to the caller, in 4 KiB reads (a door
// sending in bulk) and byte by byte (an echo), with the share of one core it
// takes at the fastest line a DOS door gets (115200 bit/s, 11,520 bytes a
// second).
#include <chrono>
#include <cstdio>
#include <string>

#include "host/door_screen.h"
#include "pc/console.h"
#include "pc/video.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string DoorOutput(size_t bytes) {
  static const char* kColours[] = {"\x1b[1;33m", "\x1b[0;36m", "\x1b[1;31;44m", "\x1b[0m", "\x1b[32m"};
  std::string out;
  for (int line = 0; out.size() < bytes; ++line) {
    if (line % 24 == 0) out += "\x1b[2J";
    out += kColours[line % 5];
    out += "\xc9\xcd\xcd\xbb Sector " + std::to_string(line) + ": freighters sighted, shields at 87% ";
    out += "\x1b[" + std::to_string(line % 20 + 1) + ";60H\xb3 ok \xb3";
    out += "\r\n";
  }
  out.resize(bytes);
  return out;
}

double NsPerByte(const std::string& data, size_t chunk) {
  DoorScreenBegin("QF2.EXE for JOHN SMITH, 0 min");
  auto start = Clock::now();
  for (size_t i = 0; i < data.size(); i += chunk) {
    size_t n = std::min(chunk, data.size() - i);
    DoorScreenFeed(reinterpret_cast<const uint8_t*>(data.data() + i), n);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  DoorScreenEnd();
  return ns / double(data.size());
}

}  // namespace

int main() {
  VideoReset();
  ConInit();
  const std::string bulk = DoorOutput(8 << 20);
  const std::string echo = DoorOutput(1 << 20);
  NsPerByte(echo, 4096);  // warm up
  const double bulkNs = NsPerByte(bulk, 4096);
  const double echoNs = NsPerByte(echo, 1);
  const double lineBytesPerSecond = 11520;
  std::printf("door screen, 4 KiB reads: %.1f ns a byte, %.1f MB/s, %.3f %% of a core at 115200 bit/s\n", bulkNs,
              1e3 / bulkNs, bulkNs * lineBytesPerSecond / 1e7);
  std::printf("door screen, byte by byte: %.1f ns a byte, %.1f MB/s, %.3f %% of a core at 115200 bit/s\n", echoNs,
              1e3 / echoNs, echoNs * lineBytesPerSecond / 1e7);
  return 0;
}
