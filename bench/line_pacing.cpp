// Line pacing: with --pace, the time a caller takes to receive 10,000 bytes
// of the board's output (the pre-log-on screen at the start of a call, its
// pause answered at once) against ten bit times a byte at the connect
// speed. QF_BENCH_PACE_SPEEDS picks the speeds (default "2400,1200,300";
// 300 bit/s takes more than five minutes).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_board.h"

namespace {

constexpr uint64_t kBytes = 10000;

std::vector<int> Speeds() {
  const char* env = getenv("QF_BENCH_PACE_SPEEDS");
  std::string list = env && *env ? env : "2400,1200,300";
  std::vector<int> speeds;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    int s = std::atoi(item.c_str());
    if (s == 300 || s == 1200 || s == 2400) speeds.push_back(s);
  }
  return speeds;
}

// Seconds from the first byte of the call's output to byte 1 + kBytes.
double TimeForBytes(int speed, uint64_t& bytes) {
  BenchBoard b;
  b.SetUp();
  // 255 characters a line, the most a display line shows: 40 lines hold
  // the bytes with one pause in them.
  b.WriteFile("PREFILE.QFD", TextLines(45, 255));
  if (!b.Start({"--pace", "--connect-speed=" + std::to_string(speed)})) return -1;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !c.WaitForBytes(1, 30)) return -1;
  auto first = c.LastDataTime();
  double budget = double(kBytes) * 10 / speed * 2 + 30;
  auto t0 = BenchClock::now();
  while (c.DataBytes() < 1 + kBytes) {
    if (SecondsSince(t0) > budget || c.Closed()) {
      std::fprintf(stderr, "line_pacing: %llu bytes came%s; the console showed:\n%s\n",
                   (unsigned long long)c.DataBytes(), c.Closed() ? ", then the board hung up" : "",
                   b.ConsoleLog().c_str());
      return -1;
    }
    // Answer the page's pause as soon as it shows.
    if (c.WaitForAny({"PRESS ANY KEY TO CONTINUE>"}, 0.05) == 0) c.Send("\r");
  }
  bytes = c.DataBytes() - 1;
  // The read that brought byte 1 + kBytes may have brought more.
  return std::chrono::duration<double>(c.LastDataTime() - first).count();
}

}  // namespace

int main() {
  for (int speed : Speeds()) {
    uint64_t bytes = 0;
    double seconds = TimeForBytes(speed, bytes);
    if (seconds < 0) {
      std::printf("line_pacing: %d bit/s: the caller did not get %llu bytes\n", speed, (unsigned long long)kBytes);
      continue;
    }
    double expected = double(bytes) * 10 / speed;
    double error = (seconds - expected) / expected * 100;
    char what[128];
    std::snprintf(what, sizeof what, "%d bit/s, %llu bytes in %.3f s (10 bit times a byte: %.3f s), error", speed,
                  (unsigned long long)bytes, seconds, expected);
    Report("line_pacing", what, error, "%", "within 1 %", std::fabs(error) <= 1);
  }
  return 0;
}
