// Echo latency: a caller types 1,000 keys into the message editor's lines
// (a line input like any other) over loopback telnet, unpaced, each key
// sent once the one before has come back and at least 6 ms after it (the
// modem hands the caller's keys to the port at most one a byte time, 4.2 ms
// at 2400 bit/s, as a modem line does; a key sent sooner would time that
// pace, not the echo); the time from sending a key to receiving its echo,
// median and 99th percentile.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/bench_board.h"

namespace {

constexpr int kKeys = 1000;
constexpr int kWarmUp = 20;

}  // namespace

int main() {
  BenchBoard b;
  b.SetUp();
  if (!b.Start()) return 1;
  TelnetCaller c;
  auto fail = [&](const char* where) {
    std::fprintf(stderr, "echo_latency: %s; the caller saw the end of:\n%s\n", where,
                 c.Data().substr(c.Data().size() > 2000 ? c.Data().size() - 2000 : 0).c_str());
    return 1;
  };
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return fail("log-on");
  std::vector<double> us;
  if (const char* where = EchoAtTheEditor(c, kWarmUp, kKeys, us)) return fail(where);
  LogOff(c);

  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2] / 1000;
  double p99 = us[size_t(double(us.size()) * 0.99)] / 1000;
  double worst = us.back() / 1000;
  std::printf("echo_latency: %zu keys at the message editor's line input, loopback telnet, unpaced\n", us.size());
  Report("echo_latency", "median", median, "ms", "< 1 ms", median < 1);
  Report("echo_latency", "p99", p99, "ms", "< 5 ms", p99 < 5);
  std::printf("echo_latency: slowest %.3f ms\n", worst);
  return 0;
}
