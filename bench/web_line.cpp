// The web line beside the telnet line, in one run of the board with --web:
// key-to-echo latency at the message editor through the WebSocket and
// through telnet (web within 1.5x of telnet), CPU while waiting for calls
// with the web listener on against a board without it (unchanged within
// noise), and the memory of waiting web connections (200 that sent half a
// request head). QF_BENCH_SECONDS sets each idle stretch (default 60).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "support/bench_board.h"
#include "support/loopback_client.h"

namespace {

constexpr int kKeys = 500;
constexpr int kWarmUp = 20;
constexpr int kWaiting = 200;

struct Echo {
  double median = 0, p99 = 0;
};

// A caller's log-on, the echo keys, the log-off; false with the reason.
bool MeasureEcho(TelnetCaller& c, const char* how, Echo& e) {
  std::vector<double> us;
  const char* where = LogOn(c, kBenchCaller) ? EchoAtTheEditor(c, kWarmUp, kKeys, us) : "log-on";
  if (where) {
    std::fprintf(stderr, "web_line: %s caller: %s; he saw the end of:\n%s\n", how, where,
                 c.Data().substr(c.Data().size() > 2000 ? c.Data().size() - 2000 : 0).c_str());
    return false;
  }
  LogOff(c);
  std::sort(us.begin(), us.end());
  e.median = us[us.size() / 2] / 1000;
  e.p99 = us[size_t(double(us.size()) * 0.99)] / 1000;
  return true;
}

}  // namespace

int main() {
  double seconds = BenchEnvNumber("QF_BENCH_SECONDS", 60);
  BenchBoard b;
  b.SetUp();
  if (!b.Start({"--web"})) return 1;

  Echo telnet, web;
  TelnetCaller t;
  if (!t.Connect(b.Port()) || !MeasureEcho(t, "telnet", telnet)) return 1;
  TelnetCaller w;
  if (!w.ConnectWeb(b.WebPort()) || !MeasureEcho(w, "web", web)) return 1;
  std::printf("web_line: %d keys each at the message editor, loopback, unpaced\n", kKeys);
  Report("web_line", "echo telnet median", telnet.median, "ms", "reference", true);
  Report("web_line", "echo web median", web.median, "ms", "< 1.5x telnet", web.median < 1.5 * telnet.median);
  Report("web_line", "echo telnet p99", telnet.p99, "ms", "reference", true);
  Report("web_line", "echo web p99", web.p99, "ms", "< 1.5x telnet", web.p99 < 1.5 * telnet.p99);

  // Memory of connections that wait for their request head.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long before = b.StatusKb("VmRSS");
  std::vector<std::unique_ptr<LoopbackClient>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    waiting.push_back(std::make_unique<LoopbackClient>(b.WebPort()));
    waiting.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long after = b.StatusKb("VmRSS");
  std::printf("web_line: resident %ld kB, with %d waiting web connections %ld kB\n", before, kWaiting, after);
  Report("web_line", "memory per waiting web connection", double(after - before) / kWaiting, "kB", "< 16 kB",
         (after - before) < 16 * kWaiting);
  waiting.clear();

  // Idle cost with the web listener on, then on a board without it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double withWeb = IdleCpu(b, nullptr, seconds);
  b.Stop();
  BenchBoard plain;
  plain.SetUp();
  if (!plain.Start()) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double without = IdleCpu(plain, nullptr, seconds);
  char what[80];
  std::snprintf(what, sizeof what, "waiting for calls, %.0f s, web on:", seconds);
  Report("web_line", what, withWeb, "CPU s per s", "< 0.01", withWeb < 0.01);
  std::snprintf(what, sizeof what, "waiting for calls, %.0f s, web off:", seconds);
  Report("web_line", what, without, "CPU s per s", "< 0.01", without < 0.01);
  return 0;
}
