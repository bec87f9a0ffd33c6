// Output to a caller, unpaced over loopback telnet: a 2,000-line bulletin
// (menu B, every pause answered at once) and a message of 88 lines of 78
// characters (menu R), in bytes per second at the caller, the caller's keys
// included; a message of 30,000 lines, which has no pauses, in bytes per
// second of the board's output alone (each showing from the first bytes
// after its Enter to the prompt after it); then the first two under
// callgrind, in instructions of the board per byte delivered, with the
// board's idle cost over the same time taken off, and where they go.
// QF_BENCH_REPEAT scales the number of showings (default 1);
// QF_BENCH_NO_CALLGRIND=1 leaves out the instruction counts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/callgrind_run.h"
#include "support/output_runs.h"

namespace {

void ReportRate(const char* what, const OutputRun& r) {
  char label[192];
  std::snprintf(label, sizeof label, "%s, %llu bytes in %.3f s:", what, (unsigned long long)r.bytes, r.seconds);
  Report("output_throughput", label, r.MBps(), "MB/s", ">= 5 MB/s", r.MBps() >= 5);
}

// Where the bulletin's instructions go: the parts of a character's way and
// the costliest functions.
void ShowProfile(const OutputCostCase& k) {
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
  double bytes = double(k.run.bytes);
  std::printf("output_throughput: the bulletin's instructions per byte by part (each with what it calls):\n");
  for (const auto& p : parts) {
    long long ir = CallgrindInclusive(k.dump, p.function);
    if (ir >= 0) std::printf("  %6.0f  %s\n", double(ir) / bytes, p.part);
  }
  std::printf("output_throughput: the costliest functions by their own instructions:\n%s",
              CallgrindTop(k.dump, 15).c_str());
}

void ShowCost(const OutputCost& cost) {
  std::printf("output_throughput: under callgrind the board idles at %.0f instructions per second\n",
              cost.idlePerSecond);
  const struct {
    const char* what;
    const OutputCostCase& k;
  } cases[] = {{"bulletin (menu B, 2,000 lines)", cost.bulletin}, {"message (menu R, 88 lines) x 10", cost.message}};
  for (const auto& c : cases) {
    double perByte = c.k.PerByte();
    if (perByte < 0) {
      std::printf("output_throughput: %s: no count under callgrind\n", c.what);
      continue;
    }
    char label[160];
    std::snprintf(label, sizeof label, "%s, %lld instructions (%.0f idle) for %llu bytes:", c.what,
                  c.k.instructions, c.k.idle, (unsigned long long)c.k.run.bytes);
    Report("output_throughput", label, perByte, "instructions per byte", "< 500", perByte < 500);
  }
  if (cost.bulletin.run.ok) ShowProfile(cost.bulletin);
  // Keep the dumps for callgrind_annotate when asked to.
  if (getenv("QF_BENCH_KEEP")) {
    int n = 0;
    for (const auto& c : cases) {
      std::string keep = "output_throughput." + std::to_string(n++) + ".callgrind";
      std::rename(c.k.dump.c_str(), keep.c_str());
      std::printf("output_throughput: kept %s\n", keep.c_str());
    }
  }
}

}  // namespace

int main() {
  int repeat = int(BenchEnvNumber("QF_BENCH_REPEAT", 1));
  OutputRates rates;
  if (!MeasureOutputRates("output_throughput", repeat, 8 * repeat, rates)) return 1;
  // The caller's keys reach the board at the line's rate (4.2 ms a key at
  // 2400 bit/s): the first two rates hold them, the third is output alone.
  ReportRate("bulletin (menu B, 2,000 lines, a pause answered every 23) x 10, keys included", rates.bulletin);
  ReportRate("message (menu R, 88 lines, a number and Enter each) x 200, keys included", rates.message);
  const OutputShowings& alone = rates.longMessage;
  std::printf("output_throughput: board output alone: message (menu R, 30,000 lines, no pauses) x %zu,"
              " each showing timed from its first bytes to its prompt:\n",
              alone.each.size());
  // The fastest showing is the one the machine's load held up least.
  Report("output_throughput", "  fastest showing:", alone.BestMBps(), "MB/s", ">= 5 MB/s", alone.BestMBps() >= 5);
  std::printf("output_throughput:   median showing %.4g MB/s; %.4g MB per CPU second of the board, which was busy"
              " %.0f %% of the time\n",
              alone.MedianMBps(), alone.MBPerCpuSecond(), alone.BusyShare() * 100);
  if (BenchEnvNumber("QF_BENCH_NO_CALLGRIND", 0) > 0) return 0;
  if (!CallgrindAvailable()) {
    std::printf("output_throughput: valgrind is not installed: no instruction counts\n");
    return 0;
  }
  OutputCost cost;
  return MeasureOutputCost("output_throughput", cost, ShowCost) ? 0 : 1;
}
