// How fast bytes go from the UART through the modem to a TCP caller, with
// the line unpaced: the board's output path when nothing holds it back.
// Then, under callgrind, the instructions a byte costs on its way from the
// UART's wire to the caller's socket buffer (HayesModem::TxByte with all it
// calls) for plain PC text, for every byte value (so FFh, telnet's IAC, and
// the PC's graphics), and for the same bytes to a UTF-8 caller and to a
// caller on the web page's WebSocket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host/line_charset.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/uart.h"
#include "platform/modem_start.h"
#include "support/callgrind_run.h"
#include "support/loopback_client.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr size_t kBytes = 64u << 20;
constexpr size_t kCountedBytes = 1u << 20;
constexpr size_t kOffers = 21;  // the telnet opening: offers and questions
constexpr const char* kCountedRun = "QF_BENCH_MODEM_COUNTED";

std::atomic<uint64_t> received{0};

// Connects to the line and counts what arrives; on the web line it first
// asks for the WebSocket, as the page does.
void Caller(int port, bool web) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    return;
  }
  if (web) {
    const std::string ask = wsclient::UpgradeRequest(port, "http://127.0.0.1:" + std::to_string(port));
    if (send(fd, ask.data(), ask.size(), 0) != ssize_t(ask.size())) std::perror("send");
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

struct Case {
  const char* what;
  CharsetChoice charset;
  bool everyByte;  // every byte value but XON and XOFF, else printable text and CR
  bool web = false;  // the caller is on the web line (UTF-8 in binary frames)
  const char* command = "";  // for the modem before the call
};
const Case kCases[] = {
    {"PC text", CharsetChoice::Cp437, false},
    {"every byte value (FFh doubled)", CharsetChoice::Cp437, true},
    {"every byte value to a UTF-8 caller", CharsetChoice::Utf8, true},
    {"every byte value to a web caller", CharsetChoice::Utf8, true, true},
    // Every byte the long way: the modem watches for "+++".
    {"PC text with an escape character (ATS2=43)", CharsetChoice::Cp437, false, false, "ATS2=43\r"},
};

void FillPattern(const Case& c, uint8_t (&pattern)[4096]) {
  for (size_t i = 0; i < sizeof pattern; ++i) {
    uint8_t b = (i % 80 == 79) ? '\r' : uint8_t(' ' + i % 95);
    if (c.everyByte) {
      b = uint8_t(i * 7);
      if (b == 0x11 || b == 0x13) b = ' ';  // the port's flow control
    }
    pattern[i] = b;
  }
}

// Bytes the caller receives for the pattern (on the web line, less the
// frames' headers).
size_t EncodedSize(const Case& c, const uint8_t (&pattern)[4096]) {
  if (c.charset == CharsetChoice::Utf8) {
    std::string out;
    LineEncode(LineCharset::Utf8, pattern, sizeof pattern, out);
    return out.size();
  }
  size_t n = sizeof pattern;
  for (uint8_t b : pattern) n += b == 0xFF;
  return n;
}

// The modem on COM1 with a caller connected; false (reported) on failure.
bool StartCall(Uart8250& com1, CharsetChoice charset, bool web, const char* command, std::thread& caller) {
  LineOptions lines;
  lines.listen = "127.0.0.1:0";
  if (web) lines.web = "127.0.0.1:0";
  lines.charset = charset;
  ModemOptions options;
  options.com = 1;
  options.connectTimeMs = 10;
  std::string error;
  if (!ModemStart(lines, options, &com1, nullptr, error)) {
    std::fprintf(stderr, "modem_throughput: %s\n", error.c_str());
    return false;
  }
  // 115200 bit/s, 8N1, DTR and RTS on; no interrupts: nothing is paced.
  PortOut(kBase + 3, 0x80);
  PortOut(kBase + 0, 1);
  PortOut(kBase + 1, 0);
  PortOut(kBase + 3, 0x03);
  PortOut(kBase + 4, 0x03);
  for (char c : std::string("ATE0V0\r") + command) PortOut(kBase, uint8_t(c));

  caller = std::thread(Caller, web ? ModemWebPort() : ModemListenPort(), web);
  if (!RunUntil([] { return (PortIn(kBase + 6) & 0x40) != 0; }, 5000)) {
    std::fprintf(stderr, "modem_throughput: no ring\n");
    return false;
  }
  for (char c : std::string("ATA\r")) PortOut(kBase, uint8_t(c));
  if (!RunUntil([] { return (PortIn(kBase + 6) & 0x80) != 0; }, 5000)) {
    std::fprintf(stderr, "modem_throughput: no carrier\n");
    return false;
  }
  return true;
}

// Sends `bytes` of the pattern through the UART and waits until the caller
// has them all; false when they did not all come. With atLeast the count
// is a lower bound (the web line's frames add their headers).
bool SendAndWait(const uint8_t (&pattern)[4096], size_t bytes, uint64_t expected, bool counted,
                 bool atLeast = false) {
  if (counted) CALLGRIND_START_INSTRUMENTATION;
  for (size_t sent = 0; sent < bytes; sent += sizeof pattern) {
    for (uint8_t b : pattern) PortOut(kBase, b);
    PcService();
  }
  if (counted) CALLGRIND_STOP_INSTRUMENTATION;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (received < expected && std::chrono::steady_clock::now() < giveUp) PcRunUntil(PcNowUs() + 1000, false);
  if (atLeast) return received >= expected;
  if (received != expected)
    std::fprintf(stderr, "modem_throughput: the caller got %llu bytes, not %llu\n", (unsigned long long)received.load(),
                 (unsigned long long)expected);
  return received == expected;
}

// The run under callgrind: one case, its sending loop alone instrumented.
int CountedRun(const Case& c) {
  uint8_t pattern[4096];
  FillPattern(c, pattern);
  Uart8250 com1(kBase, 4);
  std::thread caller;
  const uint64_t data = EncodedSize(c, pattern) * (kCountedBytes / sizeof pattern);
  bool ok = StartCall(com1, c.charset, c.web, c.command, caller) &&
            SendAndWait(pattern, kCountedBytes, c.web ? data : kOffers + data, true, c.web);
  ModemStop();
  if (caller.joinable()) caller.join();
  return ok ? 0 : 1;
}

void ReportCounts() {
  if (!CallgrindAvailable()) {
    std::printf("modem_throughput: valgrind is not installed: no instruction counts\n");
    return;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::string out = std::filesystem::temp_directory_path().string() + "/modem_throughput." +
                      std::to_string(getpid()) + "." + std::to_string(i) + ".callgrind";
    setenv(kCountedRun, std::to_string(i).c_str(), 1);
    long long total = CallgrindCount({self}, out);
    unsetenv(kCountedRun);
    long long path = total > 0 ? CallgrindInclusive(out, "HayesModem::TxByte(") : -1;
    if (path < 0) {
      std::printf("modem_throughput: %s: the count under callgrind failed\n", kCases[i].what);
    } else {
      std::printf("modem_throughput: %s: %.1f instructions a byte from the UART's wire to the socket buffer, "
                  "%.1f with the THR write and the sending (callgrind, %zu KiB)\n",
                  kCases[i].what, double(path) / double(kCountedBytes), double(total) / double(kCountedBytes),
                  kCountedBytes >> 10);
    }
    if (getenv("QF_BENCH_KEEP") && path >= 0) {
      std::printf("modem_throughput: kept %s\n", out.c_str());
    } else {
      std::remove(out.c_str());
    }
  }
}

}  // namespace

int main() {
  if (const char* counted = getenv(kCountedRun)) {
    size_t i = size_t(std::atoi(counted));
    return i < std::size(kCases) ? CountedRun(kCases[i]) : 1;
  }

  // Text as the board sends it: printable bytes and line ends.
  uint8_t pattern[4096];
  FillPattern(kCases[0], pattern);
  Uart8250 com1(kBase, 4);
  std::thread caller;
  if (!StartCall(com1, CharsetChoice::Auto, false, "", caller)) return 1;
  const uint64_t expected = kOffers + kBytes;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = SendAndWait(pattern, kBytes, expected, false);
  auto t1 = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(t1 - t0).count();
  std::printf("modem_throughput: %.1f MB/s from the UART to a TCP caller (%zu MiB unpaced in %.2f s)%s\n",
              double(kBytes) / s / 1e6, kBytes >> 20, s, ok ? "" : " (BYTES LOST)");
  ModemStop();
  caller.join();
  if (!ok) return 1;
  if (const char* no = getenv("QF_BENCH_NO_CALLGRIND"); no && std::atoi(no) > 0) return 0;
  ReportCounts();
  return 0;
}
