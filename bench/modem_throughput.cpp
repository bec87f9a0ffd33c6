// How fast bytes go from the UART through the modem to a TCP caller, with
// the line unpaced: the board's output path when nothing holds it back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/uart.h"
#include "platform/modem_start.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr size_t kBytes = 64u << 20;
constexpr size_t kOffers = 15;  // the telnet offers at connect

std::atomic<uint64_t> received{0};

void Caller(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    return;
  }
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    received += uint64_t(n);
  }
  close(fd);
}

bool RunUntil(bool (*done)(), int maxMs) {
  for (int i = 0; i < maxMs && !done(); ++i) PcRunUntil(PcNowUs() + 1000, false);
  return done();
}

}  // namespace

int main() {
  Uart8250 com1(kBase, 4);
  ModemOptions options;
  options.listen = "127.0.0.1:0";
  options.com = 1;
  options.connectTimeMs = 10;
  std::string error;
  if (!ModemStart(options, &com1, nullptr, error)) {
    std::fprintf(stderr, "modem_throughput: %s\n", error.c_str());
    return 1;
  }
  // 115200 bit/s, 8N1, DTR and RTS on; no interrupts: nothing is paced.
  PortOut(kBase + 3, 0x80);
  PortOut(kBase + 0, 1);
  PortOut(kBase + 1, 0);
  PortOut(kBase + 3, 0x03);
  PortOut(kBase + 4, 0x03);
  for (char c : std::string("ATE0V0\r")) PortOut(kBase, uint8_t(c));

  std::thread caller(Caller, ModemListenPort());
  if (!RunUntil([] { return (PortIn(kBase + 6) & 0x40) != 0; }, 5000)) {
    std::fprintf(stderr, "modem_throughput: no ring\n");
    return 1;
  }
  for (char c : std::string("ATA\r")) PortOut(kBase, uint8_t(c));
  if (!RunUntil([] { return (PortIn(kBase + 6) & 0x80) != 0; }, 5000)) {
    std::fprintf(stderr, "modem_throughput: no carrier\n");
    return 1;
  }

  // Text as the board sends it: printable bytes and line ends.
  uint8_t pattern[4096];
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = (i % 80 == 79) ? '\r' : uint8_t(' ' + i % 95);
  const uint64_t expected = kOffers + kBytes;
  auto t0 = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < kBytes; sent += sizeof pattern) {
    for (uint8_t b : pattern) PortOut(kBase, b);
    PcService();
  }
  while (received < expected) PcRunUntil(PcNowUs() + 1000, false);
  auto t1 = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(t1 - t0).count();
  std::printf("modem_throughput: %.1f MB/s from the UART to a TCP caller (%zu MiB unpaced in %.2f s)\n",
              double(kBytes) / s / 1e6, kBytes >> 20, s);

  ModemStop();
  caller.join();
  return 0;
}
