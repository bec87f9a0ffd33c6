// A DOS door under dosbox on the caller's line (the polled-UART test door as
// QF2.EXE, default cycles): the time from the caller's Enter on menu key P
// to the door's first byte; the CPU of the board and DOSBox together while
// the door waits for a key (QF_BENCH_SECONDS, default 10 s); the echo round
// trip of 500 keys through the door, one at a time, median and 99th
// percentile.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_board.h"

namespace {

constexpr int kKeys = 500;

// CPU seconds of a process from /proc/PID/stat; -1 when it is gone.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  std::istringstream f(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The children of the board (DOSBox), from /proc.
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> kids;
  DIR* d = opendir("/proc");
  if (!d) return kids;
  while (dirent* e = readdir(d)) {
    pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
    std::istringstream f(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    f >> state >> ppid;
    if (ppid == parent) kids.push_back(pid);
  }
  closedir(d);
  return kids;
}

double CpuOf(BenchBoard& b, const std::vector<pid_t>& kids) {
  double cpu = b.CpuSeconds();
  for (pid_t k : kids) cpu += std::max(0.0, ProcessCpu(k));
  return cpu;
}

}  // namespace

int main() {
  double seconds = BenchEnvNumber("QF_BENCH_SECONDS", 10);
  std::ifstream door(std::string(QF_BENCH_DOS_DOORS) + "/UARTPOLL.COM", std::ios::binary);
  std::string doorBytes((std::istreambuf_iterator<char>(door)), {});
  if (doorBytes.empty()) {
    std::fprintf(stderr, "dos_door: no test door in %s\n", QF_BENCH_DOS_DOORS);
    return 1;
  }
  BenchBoard b;
  b.SetUp();
  b.WriteFile("QF2.EXE", doorBytes);
  if (!b.Start()) return 1;
  TelnetCaller c;
  auto fail = [&](const char* where) {
    std::fprintf(stderr, "dos_door: %s; the caller saw the end of:\n%s\n", where,
                 c.Data().substr(c.Data().size() > 2000 ? c.Data().size() - 2000 : 0).c_str());
    return 1;
  };
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return fail("log-on");

  c.Send("P");
  if (!c.WaitFor("P", 10)) return fail("menu key P");
  auto t0 = BenchClock::now();
  c.Send("\r");
  if (!c.WaitFor("HELLO ", 20)) return fail("the door's greeting");
  double firstByte = SecondsSince(t0);
  if (!c.WaitFor("\r\n", 5)) return fail("the greeting's end");
  Report("dos_door", "Enter on menu key P to the door's first byte:", firstByte, "s", "< 1.5", firstByte < 1.5);

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<pid_t> kids = Children(b.Pid());
  double cpu0 = CpuOf(b, kids);
  auto w0 = BenchClock::now();
  while (SecondsSince(w0) < seconds) c.Pump(0.5);
  double cpu = (CpuOf(b, kids) - cpu0) / SecondsSince(w0);
  char what[96];
  std::snprintf(what, sizeof what, "board + DOSBox while the door waits for a key, %.0f s:", seconds);
  Report("dos_door", what, cpu, "CPU s per s", "< 0.10", cpu < 0.10);

  std::vector<double> us;
  for (int i = 0; i < kKeys; ++i) {
    c.SkipToEnd();
    char key[2] = {char('a' + i % 26), 0};
    auto k0 = BenchClock::now();
    c.Send(key);
    if (!c.WaitFor(key, 5)) return fail("an echo");
    us.push_back(SecondsSince(k0) * 1e6);
  }
  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2] / 1000, p99 = us[size_t(double(us.size()) * 0.99)] / 1000;
  std::snprintf(what, sizeof what, "echo round trip through the door, %d keys, median:", kKeys);
  Report("dos_door", what, median, "ms", "< 3", median < 3);
  std::printf("dos_door: echo round trip 99th percentile %.3f ms\n", p99);

  c.Send("\x1bQ");
  if (!c.WaitFor("Welcome back, sir.", 10)) return fail("back from the door");
  LogOff(c);
  return 0;
}
