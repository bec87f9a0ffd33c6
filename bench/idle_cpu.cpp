// Idle cost: CPU seconds per second of wall time while the board waits for
// a call, and while a caller sits at the menu prompt without typing.
// QF_BENCH_SECONDS sets the length of each stretch (default 60).
#include <cstdio>
#include <thread>

#include "support/bench_board.h"

namespace {

constexpr double kTarget = 0.01;

}  // namespace

int main() {
  double seconds = BenchEnvNumber("QF_BENCH_SECONDS", 60);
  BenchBoard b;
  b.SetUp();
  if (!b.Start()) return 1;
  // Let the modem set-up pauses pass first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double waiting = IdleCpu(b, nullptr, seconds);
  char what[64];
  std::snprintf(what, sizeof what, "waiting for calls, %.0f s:", seconds);
  Report("idle_cpu", what, waiting, "CPU s per s", "< 0.01", waiting < kTarget);

  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) {
    std::fprintf(stderr, "idle_cpu: log-on failed; the caller saw:\n%s\n", c.Data().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double atMenu = IdleCpu(b, &c, seconds);
  std::snprintf(what, sizeof what, "caller at the menu prompt, %.0f s:", seconds);
  Report("idle_cpu", what, atMenu, "CPU s per s", "< 0.01", atMenu < kTarget);
  LogOff(c);
  return 0;
}
