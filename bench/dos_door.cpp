// DOS doors under dosbox, for each of the three test doors (the UART
// polled, the UART on IRQ 4, int 14h through the FOSSIL driver) played as
// QF2.EXE by a telnet caller, at the default cycles:
//   - the time from the caller's key P (the Enter of the menu's answer) to
//     the door's first byte;
//   - the CPU of the board and DOSBox together while the door waits for a
//     key (QF_BENCH_SECONDS, default 10 s), as a share of one core;
//   - the echo round trip through the door: 300 keys, each sent once the one
//     before is back and 3 ms after it, median and 99th percentile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_board.h"

namespace {

constexpr int kKeys = 300;
constexpr int kWarmUp = 20;

std::string TestDoor(const char* name) {
  std::ifstream in(std::string(QF_BENCH_DOS_DOORS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool RunDoor(const char* door, double idleSeconds) {
  const std::string bench = std::string("dos_door ") + door;
  BenchBoard b;
  b.SetUp();
  std::string program = TestDoor(door);
  if (program.empty()) {
    std::fprintf(stderr, "%s: the test door is not built\n", bench.c_str());
    return false;
  }
  b.WriteFile("QF2.EXE", program);
  if (!b.Start()) return false;
  TelnetCaller c;
  auto fail = [&](const char* where) {
    std::fprintf(stderr, "%s: %s; the caller saw the end of:\n%s\n", bench.c_str(), where,
                 c.Data().substr(c.Data().size() > 1000 ? c.Data().size() - 1000 : 0).c_str());
    return false;
  };
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return fail("log-on");
  // The menu takes its answer as a line: the time runs from its Enter.
  c.SkipToEnd();
  c.Send("P");
  if (!c.WaitFor("P", 10)) return fail("P's echo");
  auto pressed = BenchClock::now();
  c.Send("\r");
  if (!c.WaitFor("Beaming you aboard your ship, sir.", 10)) return fail("P");
  if (!c.WaitFor("HELLO ", 20)) return fail("the door's greeting");
  const double firstByte = std::chrono::duration<double>(c.LastDataTime() - pressed).count();
  c.WaitFor("\r\n", 5);
  c.SkipToEnd();

  const pid_t dosbox = ChildProcessNamed(b.Pid(), "dosbox");
  if (dosbox < 0) return fail("no dosbox under the board");
  const double board0 = b.CpuSeconds(), dos0 = ProcessCpuSeconds(dosbox);
  const auto idle0 = BenchClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
  const double wall = SecondsSince(idle0);
  const double boardShare = (b.CpuSeconds() - board0) / wall * 100;
  const double dosShare = (ProcessCpuSeconds(dosbox) - dos0) / wall * 100;

  std::vector<double> us;
  auto lastSend = BenchClock::now();
  for (int i = 0; i < kWarmUp + kKeys; ++i) {
    double took = c.TimeEcho(std::string(1, char('a' + i % 26)), lastSend, std::chrono::milliseconds(3));
    if (took < 0) return fail("echo");
    if (i >= kWarmUp) us.push_back(took);
    c.SkipToEnd();
  }
  c.Send("\x1bQ");
  if (!c.WaitFor("Welcome back, sir.", 20)) return fail("the way back");
  LogOff(c);

  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2] / 1000, p99 = us[size_t(double(us.size()) * 0.99)] / 1000;
  Report(bench.c_str(), "key P to the door's first byte", firstByte, "s", "< 1.5 s", firstByte < 1.5);
  Report(bench.c_str(), "CPU of board and DOSBox while the door waits for a key", boardShare + dosShare,
         "% of a core", "< 10 %", boardShare + dosShare < 10);
  std::printf("%s: of that the board %.2f %%, DOSBox %.2f %%\n", bench.c_str(), boardShare, dosShare);
  Report(bench.c_str(), "echo round trip, median", median, "ms", "< 3 ms", median < 3);
  std::printf("%s: echo round trip, p99 %.3f ms, slowest %.3f ms (%zu keys)\n", bench.c_str(), p99,
              us.back() / 1000, us.size());
  return true;
}

}  // namespace

int main() {
  const double idleSeconds = BenchEnvNumber("QF_BENCH_SECONDS", 10);
  bool ok = true;
  for (const char* door : {"UARTPOLL.COM", "UARTIRQ.COM", "FOSSDOOR.COM"}) ok = RunDoor(door, idleSeconds) && ok;
  return ok ? 0 : 1;
}
