// The output path's cost in this build beside an older build's, in one run:
// instructions per byte under callgrind and bytes per second for the
// bulletin and the message to a telnet caller, the serial path alone, and
// Print remote and local; bytes per second of the board's output alone (a
// long message with no pauses, timed without the caller's keys); then the
// echo latency, idle CPU, line pacing and call memory benchmarks of both
// builds one after the other.
//
// The older build is a build folder of another commit (QF_BENCH_BASE, by
// default base-src/build in this build folder): bench/make-base.sh makes
// one. The board runs its qfbbs; the in-process figures come from its own
// bench programs, the others from this build's programs run against its
// qfbbs. QF_BENCH_COST_ONLY=1 leaves out the second part;
// QF_BENCH_SECONDS (default here 10) and QF_BENCH_PACE_SPEEDS (default
// here 2400) set the idle stretches and the pacing speeds.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/callgrind_run.h"
#include "support/output_runs.h"
#include "support/run_command.h"

#ifndef QF_BENCH_BUILD_DIR
#define QF_BENCH_BUILD_DIR "."
#endif

namespace {

// Showings of the long message by each build.
constexpr int kAloneShowings = 16;

struct Build {
  const char* name;
  std::string dir;
};

// One figure of both builds: base first, then this.
struct Figure {
  const char* what;
  const char* unit;
  double value[2] = {-1, -1};
};

std::string Program(const Build& b, const char* name) { return b.dir + "/bench/" + name; }

// Prints a program's output lines, each after the build's name.
void Relay(const Build& b, const std::string& out) {
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::printf("  %-4s | %s\n", b.name, out.substr(pos, end - pos).c_str());
    pos = end + 1;
  }
  std::fflush(stdout);
}

void Row(const Figure& f) {
  std::printf("  %-46s %10.2f %10.2f %8.2fx  %s\n", f.what, f.value[0], f.value[1],
              f.value[0] > 0 && f.value[1] > 0 ? f.value[1] / f.value[0] : 0.0, f.unit);
}

}  // namespace

int main() {
  const char* baseEnv = getenv("QF_BENCH_BASE");
  Build builds[2] = {{"base", baseEnv && *baseEnv ? baseEnv : QF_BENCH_BUILD_DIR "/base-src/build"},
                     {"this", QF_BENCH_BUILD_DIR}};
  if (!std::filesystem::exists(builds[0].dir + "/qfbbs")) {
    std::printf("against_base: no older build in %s (bench/make-base.sh makes one)\n", builds[0].dir.c_str());
    return 0;
  }
  if (!CallgrindAvailable()) {
    std::printf("against_base: valgrind is not installed\n");
    return 0;
  }
  if (!getenv("QF_BENCH_SECONDS")) setenv("QF_BENCH_SECONDS", "10", 1);
  if (!getenv("QF_BENCH_PACE_SPEEDS")) setenv("QF_BENCH_PACE_SPEEDS", "2400", 1);
  unsetenv("QF_BENCH_KEEP");

  Figure bulletinIpb{"bulletin (menu B, 2,000 lines)", "instructions per byte"};
  Figure messageIpb{"message (menu R, 88 lines) x 10", "instructions per byte"};
  Figure serialIpb{"serial path alone", "instructions per byte"};
  Figure remoteIpb{"Print, remote", "instructions per byte"};
  Figure localIpb{"Print, local", "instructions per byte"};
  Figure aloneMedian{"board output alone, median showing", "MB/s"};
  Figure aloneBest{"board output alone, fastest showing", "MB/s"};
  Figure aloneCpu{"board output alone, by the board's CPU time", "MB per CPU second"};
  Figure aloneBusy{"board output alone, board's CPU time / wall time", "share"};
  Figure bulletinRate{"bulletin x 10, keys included, best of two", "MB/s"};
  Figure messageRate{"message x 200, keys included, best of two", "MB/s"};
  Figure serialRate{"serial path alone", "MB/s"};
  Figure remoteRate{"Print, remote", "MB/s"};
  Figure localRate{"Print, local", "MB/s"};

  for (int i = 0; i < 2; ++i) {
    const Build& b = builds[i];
    std::fprintf(stderr, "against_base: counting %s (%s)\n", b.name, b.dir.c_str());
    setenv("QF_BENCH_QFBBS", (b.dir + "/qfbbs").c_str(), 1);
    OutputCost cost;
    if (MeasureOutputCost("against_base", cost)) {
      bulletinIpb.value[i] = cost.bulletin.PerByte();
      messageIpb.value[i] = cost.message.PerByte();
    }
    std::string out;
    RunCommand({Program(b, "serial_throughput")}, &out);
    serialIpb.value[i] = NumberBefore(out, "serial output:", "instructions per byte");
    serialRate.value[i] = NumberBefore(out, "serial output:", "MB/s");
    out.clear();
    RunCommand({Program(b, "print_throughput")}, &out);
    remoteIpb.value[i] = NumberBefore(out, "print, remote:", "instructions per byte");
    localIpb.value[i] = NumberBefore(out, "print, local:", "instructions per byte");
    remoteRate.value[i] = NumberBefore(out, "print, remote:", "MB/s");
    localRate.value[i] = NumberBefore(out, "print, local:", "MB/s");
  }
  // Wall-clock rates swing with the machine's load: each build twice, in
  // turns, the better of each kept.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      setenv("QF_BENCH_QFBBS", (builds[i].dir + "/qfbbs").c_str(), 1);
      OutputRates rates;
      if (!MeasureOutputRates("against_base", 1, 0, rates)) continue;
      bulletinRate.value[i] = std::max(bulletinRate.value[i], rates.bulletin.MBps());
      messageRate.value[i] = std::max(messageRate.value[i], rates.message.MBps());
    }
  }

  // The board's output alone: both boards at once, showings in turns.
  OutputShowings alone[2];
  const std::string programs[2] = {builds[0].dir + "/qfbbs", builds[1].dir + "/qfbbs"};
  MeasureBoardOutputInTurns("against_base", programs, kAloneShowings, alone);
  for (int i = 0; i < 2; ++i) {
    if (alone[i].each.size() < size_t(kAloneShowings)) continue;
    aloneMedian.value[i] = alone[i].MedianMBps();
    aloneBest.value[i] = alone[i].BestMBps();
    aloneCpu.value[i] = alone[i].MBPerCpuSecond();
    aloneBusy.value[i] = alone[i].BusyShare();
  }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("against_base: %s against %s (load average %.1f %.1f %.1f)\n", builds[1].dir.c_str(),
              builds[0].dir.c_str(), load[0], load[1], load[2]);
  std::printf("  %-46s %10s %10s %9s\n", "", "base", "this", "this/base");
  for (const Figure* f : {&bulletinIpb, &messageIpb, &serialIpb, &remoteIpb, &localIpb}) Row(*f);
  for (const Figure* f :
       {&aloneMedian, &aloneBest, &aloneCpu, &aloneBusy, &bulletinRate, &messageRate, &serialRate, &remoteRate, &localRate})
    Row(*f);
  for (int i = 0; i < 2; ++i) {
    std::vector<double> rates;
    for (const OutputRun& r : alone[i].each) rates.push_back(r.MBps());
    std::sort(rates.begin(), rates.end(), std::greater<>());
    std::printf("  board output alone, %s's showings, MB/s:", builds[i].name);
    for (double r : rates) std::printf(" %.1f", r);
    std::printf("\n");
  }
  // The k-th showings of both builds ran one right after the other (in
  // turns A B B A), so each pair shares the machine's speed of the moment;
  // a virtual machine's can change twofold between showings, which each
  // build's fastest or median showing alone does not see.
  std::vector<double> pairRatios;
  if (alone[0].each.size() == alone[1].each.size()) {
    std::printf("  board output alone, showings in pairs as run (base this), MB/s:");
    for (size_t k = 0; k < alone[0].each.size(); ++k) {
      const double b = alone[0].each[k].MBps(), t = alone[1].each[k].MBps();
      std::printf(" %.1f %.1f%s", b, t, k + 1 < alone[0].each.size() ? "," : "\n");
      if (b > 0) pairRatios.push_back(t / b);
    }
  }
  const double pairMedian = Median(pairRatios);
  if (!pairRatios.empty()) {
    const auto [lowest, highest] = std::minmax_element(pairRatios.begin(), pairRatios.end());
    std::printf("  board output alone, this/base of each pair: lowest %.2f, median %.2f, highest %.2f\n", *lowest,
                pairMedian, *highest);
  }
  std::printf(
      "  board output alone: a 30,000-line message (2.4 MB, no pauses) shown %d times by each build to an\n"
      "  unpaced telnet caller, both boards running, showings in turns; each showing timed at the caller from\n"
      "  the arrival of the first bytes after its Enter to the arrival of the prompt after it: the board's\n"
      "  whole output path (file, Print, console, status line, serial driver, UART, modem, telnet, socket)\n"
      "  with no caller key in the time; and the same bytes per CPU second (user and system) the board spent\n"
      "  in those stretches. A CPU share near 1 says the stretches hold the board's work and no waiting.\n"
      "  The bulletin and the message x 200 also time the caller's keys (a pause answered every 23 lines,\n"
      "  a number and Enter a message), which builds that pass them to the port at the line's rate take\n"
      "  4.2 ms each (2400 bit/s) to hand over.\n",
      kAloneShowings);
  Report("against_base", "bulletin:", bulletinIpb.value[1], "instructions per byte", "< 500",
         bulletinIpb.value[1] >= 0 && bulletinIpb.value[1] < 500);
  Report("against_base", "message:", messageIpb.value[1], "instructions per byte", "< 500",
         messageIpb.value[1] >= 0 && messageIpb.value[1] < 500);
  Report("against_base", "serial path alone:", serialIpb.value[1], "instructions per byte", "< 300",
         serialIpb.value[1] >= 0 && serialIpb.value[1] < 300);
  // The bulletin's and the short message's rates hold the caller's keys:
  // the board's own rate is the long message's, which holds none, read as
  // the median of its paired showings (above). The serial path and Print
  // run one build after the other, so they rest on the speed each was given.
  Report("against_base", "board output alone, this/base of paired showings, median:", pairMedian, "times", ">= 1.8",
         pairMedian >= 1.8);
  for (const Figure* f : {&aloneBest, &serialRate, &remoteRate}) {
    double ratio = f->value[0] > 0 ? f->value[1] / f->value[0] : 0;
    char what[160];
    std::snprintf(what, sizeof what, "%s (%s) against the older build:", f->what, f->unit);
    Report("against_base", what, ratio, "times", ">= 1.8", ratio >= 1.8);
  }
  if (BenchEnvNumber("QF_BENCH_COST_ONLY", 0) > 0) return 0;

  // The figures that must not get worse, both builds in the same run.
  for (const char* name : {"echo_latency", "idle_cpu", "line_pacing"}) {
    for (const Build& b : builds) {
      setenv("QF_BENCH_QFBBS", (b.dir + "/qfbbs").c_str(), 1);
      std::string out;
      RunCommand({Program(builds[1], name)}, &out);
      Relay(b, out);
    }
  }
  for (const Build& b : builds) {
    // Its peak resident size is of the program QF_BENCH_QFBBS names.
    setenv("QF_BENCH_QFBBS", (b.dir + "/qfbbs").c_str(), 1);
    std::string out;
    RunCommand({Program(b, "call_memory")}, &out);
    Relay(b, out);
  }
  return 0;
}
