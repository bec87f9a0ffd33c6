// Output to a caller, unpaced over loopback telnet: a 2,000-line bulletin
// (menu B, every pause answered at once) and a message of 88 lines of 78
// characters (menu R), in bytes per second at the caller; then the same
// under callgrind, in instructions of the board per byte delivered, with
// the board's idle cost over the same time taken off, and where they go.
// QF_BENCH_REPEAT scales the number of showings (default 1);
// QF_BENCH_NO_CALLGRIND=1 leaves out the instruction counts.
#include <cstdio>
#include <string>

#include "support/bench_board.h"
#include "support/callgrind_run.h"

namespace {

constexpr int kBulletinLines = 2000;
constexpr int kMessageLines = 88;
constexpr int kWidth = 78;
constexpr const char* kReadPrompt = "[#/N/F/R/Q]: ";

struct Run {
  uint64_t bytes = 0;
  double seconds = 0;
  bool ok = false;
};

// Menu B `times` times, each to the menu prompt after it.
Run ShowBulletins(TelnetCaller& c, int times) {
  Run r;
  uint64_t b0 = c.DataBytes();
  auto t0 = BenchClock::now();
  for (int i = 0; i < times; ++i)
    if (!MenuChoice(c, 'B') || !c.ReadThrough(kMenuPrompt, 600)) return r;
  r.seconds = SecondsSince(t0);
  r.bytes = c.DataBytes() - b0;
  r.ok = true;
  return r;
}

// Menu R, message `number` `times` times, then Q back to the menu.
Run ReadMessage(TelnetCaller& c, int number, int times) {
  Run r;
  if (!MenuChoice(c, 'R') || !c.WaitFor(kReadPrompt, 30)) return r;
  uint64_t b0 = c.DataBytes();
  auto t0 = BenchClock::now();
  for (int i = 0; i < times; ++i)
    if (!c.TypeLine(std::to_string(number)) || !c.WaitFor(kReadPrompt, 600)) return r;
  r.seconds = SecondsSince(t0);
  r.bytes = c.DataBytes() - b0;
  r.ok = c.TypeLine("Q") && c.WaitFor(kMenuPrompt, 30);
  return r;
}

void Prepare(BenchBoard& b, int& message) {
  b.SetUp();
  b.WriteFile("BULLETIN.QFD", TextLines(kBulletinLines, kWidth));
  message = b.AddMessage(TextLines(kMessageLines, kWidth, 1));
}

int Fail(const char* where, const TelnetCaller& c) {
  const std::string& d = c.Data();
  std::fprintf(stderr, "output_throughput: %s failed; the caller saw the end of:\n%s\n", where,
               d.substr(d.size() > 2000 ? d.size() - 2000 : 0).c_str());
  return 1;
}

void ReportRate(const char* what, const Run& r) {
  double mbs = double(r.bytes) / r.seconds / 1e6;
  char label[128];
  std::snprintf(label, sizeof label, "%s, %llu bytes in %.3f s:", what, (unsigned long long)r.bytes, r.seconds);
  Report("output_throughput", label, mbs, "MB/s", ">= 5 MB/s", mbs >= 5);
}

// Instructions per byte of one output run under callgrind, less what the
// board spends idle for as long.
bool CostUnderCallgrind() {
  BenchBoard b;
  int message = 0;
  Prepare(b, message);
  std::string out = b.Dir() + "/../callgrind.out";
  if (!b.Start({}, CallgrindWrapper(out), 300)) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller, 600)) return Fail("log-on under callgrind", c) == 0;

  CallgrindZero(b.Pid());
  auto t0 = BenchClock::now();
  while (SecondsSince(t0) < 3) c.Pump(0.2);
  std::string idleDump = CallgrindDump(b.Pid(), out);
  double idlePerSecond = double(CallgrindTotal(idleDump)) / SecondsSince(t0);

  struct Case {
    const char* what;
    Run run;
    std::string dump;
  } cases[2] = {{"bulletin (menu B, 2,000 lines)", {}, {}}, {"message (menu R, 88 lines) x 10", {}, {}}};
  CallgrindZero(b.Pid());
  cases[0].run = ShowBulletins(c, 1);
  cases[0].dump = CallgrindDump(b.Pid(), out);
  CallgrindZero(b.Pid());
  cases[1].run = ReadMessage(c, message, 10);
  cases[1].dump = CallgrindDump(b.Pid(), out);
  LogOff(c, 120);

  std::printf("output_throughput: under callgrind the board idles at %.0f instructions per second\n", idlePerSecond);
  for (const Case& k : cases) {
    long long ir = CallgrindTotal(k.dump);
    if (!k.run.ok || ir < 0) {
      std::printf("output_throughput: %s: no count under callgrind\n", k.what);
      continue;
    }
    double net = double(ir) - idlePerSecond * k.run.seconds;
    double perByte = net / double(k.run.bytes);
    char label[160];
    std::snprintf(label, sizeof label, "%s, %lld instructions (%.0f idle) for %llu bytes:", k.what, ir,
                  idlePerSecond * k.run.seconds, (unsigned long long)k.run.bytes);
    Report("output_throughput", label, perByte, "instructions per byte", "< 500", perByte < 500);
  }
  if (cases[0].run.ok) {
    // The parts of a character's way, each with what it calls.
    static const struct {
      const char* function;
      const char* part;
    } parts[] = {
        {"ComPutChar(", "serial driver, UART, interrupt delivery, modem and telnet (ComPutChar)"},
        {"HayesModem::TxByte(", "  of which the modem, telnet and TCP buffer (HayesModem::TxByte)"},
        {"ConWrite(unsigned char)", "console window, characters (ConWrite)"},
        {"ConWriteLn()", "console window, line ends and scrolling (ConWriteLn)"},
        {"ShowStatusLine()", "status line after every line (ShowStatusLine)"},
        {"CarrierLost()", "carrier test before every character (CarrierLost)"},
        {"KeyPressed()", "console key test after every character (KeyPressed)"},
        {"TextReadLine(", "reading the file (TextReadLine)"},
    };
    double bytes = double(cases[0].run.bytes);
    std::printf("output_throughput: the bulletin's instructions per byte by part (each with what it calls):\n");
    for (const auto& p : parts) {
      long long ir = CallgrindInclusive(cases[0].dump, p.function);
      if (ir >= 0) std::printf("  %6.0f  %s\n", double(ir) / bytes, p.part);
    }
    std::printf("output_throughput: the costliest functions by their own instructions:\n%s",
                CallgrindTop(cases[0].dump, 15).c_str());
  }
  // Keep the dumps for callgrind_annotate when asked to.
  if (getenv("QF_BENCH_KEEP")) {
    for (const Case& k : cases) {
      std::string keep = "output_throughput." + std::to_string(&k - cases) + ".callgrind";
      std::rename(k.dump.c_str(), keep.c_str());
      std::printf("output_throughput: kept %s\n", keep.c_str());
    }
  }
  return true;
}

}  // namespace

int main() {
  int repeat = int(BenchEnvNumber("QF_BENCH_REPEAT", 1));
  {
    BenchBoard b;
    int message = 0;
    Prepare(b, message);
    if (!b.Start()) return 1;
    TelnetCaller c;
    if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return Fail("log-on", c);
    Run bulletin = ShowBulletins(c, 10 * repeat);
    if (!bulletin.ok) return Fail("menu B", c);
    ReportRate("bulletin (menu B, 2,000 lines) x 10", bulletin);
    Run read = ReadMessage(c, message, 200 * repeat);
    if (!read.ok) return Fail("menu R", c);
    ReportRate("message (menu R, 88 lines) x 200", read);
    LogOff(c);
  }
  if (BenchEnvNumber("QF_BENCH_NO_CALLGRIND", 0) > 0) return 0;
  if (!CallgrindAvailable()) {
    std::printf("output_throughput: valgrind is not installed: no instruction counts\n");
    return 0;
  }
  return CostUnderCallgrind() ? 0 : 1;
}
