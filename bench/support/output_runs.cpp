/*
 * Writes texts of known size onto a board, drives it through its menus as a logged-on caller, and
 * turns what arrives into rates and instruction counts. The Measure functions prepare the board
 * before they start it, then connect, log on and run the menu helpers, which expect the caller at
 * one prompt and leave it at a known one for the next step. A helper that fails returns with ok
 * still false, and MeasureOutputRates then reports the caller's last output through OutputFail.
 */
#include "support/output_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/callgrind_run.h"

namespace {

constexpr int kBulletinLines = 2000;
constexpr int kMessageLines = 88;
constexpr int kLongMessageLines = 30000;
constexpr int kWidth = 78;
constexpr const char* kReadPrompt = "[#/N/F/R/Q]: ";

}  // namespace

OutputBoard PrepareOutputBoard(BenchBoard& b) {
  b.SetUp();
  b.WriteFile("BULLETIN.QFD", TextLines(kBulletinLines, kWidth));
  OutputBoard board;
  board.message = b.AddMessage(TextLines(kMessageLines, kWidth, 1));
  board.longMessage = b.AddMessage(TextLines(kLongMessageLines, kWidth, 2));
  return board;
}

// A failed round returns zero bytes and seconds, so MBps gives 0 instead of a partial rate.
OutputRun ShowBulletins(TelnetCaller& c, int times) {
  OutputRun r;
  uint64_t b0 = c.DataBytes();
  auto t0 = BenchClock::now();
  for (int i = 0; i < times; ++i)
    if (!MenuChoice(c, 'B') || !c.ReadThrough(kMenuPrompt, 600)) return r;
  r.seconds = SecondsSince(t0);
  r.bytes = c.DataBytes() - b0;
  r.ok = true;
  return r;
}

OutputRun ReadMessage(TelnetCaller& c, int number, int times) {
  OutputRun r;
  // Menu R is opened before the clock starts, so the run covers only the numbers typed and the
  // output up to each prompt.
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

double OutputShowings::BestMBps() const {
  double best = 0;
  for (const OutputRun& r : each) best = std::max(best, r.MBps());
  return best;
}

OutputRun OutputShowings::Total() const {
  OutputRun t;
  // Only the figures are summed; ok stays false. Rates taken from the sums weigh long showings
  // more: 2 MB in 0.1 CPU s and 2 MB in 0.3 give 4 / 0.4 = 10 MB per CPU second, where the mean of
  // the two rates would be 13.3.
  for (const OutputRun& r : each) {
    t.bytes += r.bytes;
    t.seconds += r.seconds;
    t.cpuSeconds += r.cpuSeconds;
  }
  return t;
}

double OutputShowings::MBPerCpuSecond() const {
  OutputRun t = Total();
  return t.cpuSeconds > 0 ? double(t.bytes) / t.cpuSeconds / 1e6 : 0;
}

double OutputShowings::BusyShare() const {
  OutputRun t = Total();
  return t.seconds > 0 ? t.cpuSeconds / t.seconds : 0;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // {4, 1, 3, 2} sorts to 1 2 3 4, so n = 4 takes values[1] and values[2] and gives 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double OutputShowings::MedianMBps() const {
  std::vector<double> rates;
  for (const OutputRun& r : each) rates.push_back(r.MBps());
  return Median(rates);
}

bool EnterReadMessages(TelnetCaller& c) { return MenuChoice(c, 'R') && c.WaitFor(kReadPrompt, 30); }

bool LeaveReadMessages(TelnetCaller& c) { return c.TypeLine("Q") && c.WaitFor(kMenuPrompt, 30); }

bool ShowMessageOutputOnly(TelnetCaller& c, const BenchBoard& b, int number, OutputRun& r) {
  r = OutputRun{};
  // TypeLine returns once Enter is sent, so one byte more than the count at that point marks the
  // first answer to it.
  if (!c.TypeLine(std::to_string(number)) || !c.WaitForBytes(c.DataBytes() + 1, 30)) return false;
  BenchClock::time_point t0 = c.LastDataTime();
  double cpu0 = b.CpuSeconds();
  uint64_t b0 = c.DataBytes();
  if (!c.WaitFor(kReadPrompt, 600)) return false;
  // Both ends are arrival times kept by the caller, so searching for the prompt and reading the
  // CPU time add nothing to the stretch.
  r.seconds = std::chrono::duration<double>(c.LastDataTime() - t0).count();
  r.cpuSeconds = b.CpuSeconds() - cpu0;
  r.bytes = c.DataBytes() - b0;
  r.ok = true;
  return true;
}

OutputShowings ReadMessageOutputOnly(TelnetCaller& c, const BenchBoard& b, int number, int times) {
  OutputShowings s;
  if (!EnterReadMessages(c)) return s;
  for (int i = 0; i < times; ++i) {
    OutputRun r;
    if (!ShowMessageOutputOnly(c, b, number, r)) return s;
    s.each.push_back(r);
  }
  s.ok = LeaveReadMessages(c);
  return s;
}

int OutputFail(const char* bench, const char* where, const TelnetCaller& c) {
  const std::string& d = c.Data();
  // Of 5,000 bytes the last 2,000 are shown, from 3,000 on; the size test keeps the unsigned
  // subtraction from wrapping on shorter data.
  std::fprintf(stderr, "%s: %s failed; the caller saw the end of:\n%s\n", bench, where,
               d.substr(d.size() > 2000 ? d.size() - 2000 : 0).c_str());
  // The constant 1 makes "OutputFail(...) == 0" false, which lets the bool functions below report
  // and return failure in one expression.
  return 1;
}

bool MeasureBoardOutputInTurns(const char* bench, const std::string (&programs)[2], int times,
                               OutputShowings (&showings)[2]) {
  BenchBoard b[2];
  TelnetCaller c[2];
  int number[2];
  for (int i = 0; i < 2; ++i) {
    number[i] = PrepareOutputBoard(b[i]).longMessage;
    // Set before Start so that board i comes up with programs[i] in the environment; the second
    // board's value stays set afterwards.
    setenv("QF_BENCH_QFBBS", programs[i].c_str(), 1);
    if (!b[i].Start()) return false;
    if (!c[i].Connect(b[i].Port()) || !LogOn(c[i], kBenchCaller) || !EnterReadMessages(c[i]))
      return OutputFail(bench, "log-on and menu R", c[i]) == 0;
  }
  // In turns A B B A, so a change of the machine's load over the run falls
  // on both alike.
  for (int k = 0; k < times; ++k) {
    for (int j = 0; j < 2; ++j) {
      int i = (k % 2) ? 1 - j : j;
      OutputRun r;
      if (!ShowMessageOutputOnly(c[i], b[i], number[i], r)) return OutputFail(bench, "the long message", c[i]) == 0;
      showings[i].each.push_back(r);
    }
  }
  for (int i = 0; i < 2; ++i) {
    showings[i].ok = LeaveReadMessages(c[i]);
    LogOff(c[i]);
  }
  return showings[0].ok && showings[1].ok;
}

bool MeasureOutputRates(const char* bench, int repeat, int longShowings, OutputRates& rates) {
  BenchBoard b;
  OutputBoard board = PrepareOutputBoard(b);
  if (!b.Start()) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return OutputFail(bench, "log-on", c) == 0;
  rates.bulletin = ShowBulletins(c, 10 * repeat);
  if (!rates.bulletin.ok) return OutputFail(bench, "menu B", c) == 0;
  rates.message = ReadMessage(c, board.message, 200 * repeat);
  if (!rates.message.ok) return OutputFail(bench, "menu R", c) == 0;
  if (longShowings > 0) {
    rates.longMessage = ReadMessageOutputOnly(c, b, board.longMessage, longShowings);
    if (!rates.longMessage.ok) return OutputFail(bench, "menu R, the long message", c) == 0;
  }
  LogOff(c);
  return true;
}

bool MeasureOutputCost(const char* bench, OutputCost& cost, const std::function<void(const OutputCost&)>& look) {
  BenchBoard b;
  int number = PrepareOutputBoard(b).message;
  std::string out = b.Dir() + "/../callgrind.out";
  if (!b.Start({}, CallgrindWrapper(out), 300)) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller, 600))
    return OutputFail(bench, "log-on under callgrind", c) == 0;

  // Drops what start-up and log-on cost, so the dump below holds idle work alone.
  CallgrindZero(b.Pid());
  auto t0 = BenchClock::now();
  while (SecondsSince(t0) < 3) c.Pump(0.2);
  std::string idleDump = CallgrindDump(b.Pid(), out);
  cost.idlePerSecond = double(CallgrindTotal(idleDump)) / SecondsSince(t0);

  // Zeroed again because the board kept running while the last dump was read; that work would
  // otherwise count for the bulletin.
  CallgrindZero(b.Pid());
  cost.bulletin.run = ShowBulletins(c, 1);
  cost.bulletin.dump = CallgrindDump(b.Pid(), out);
  CallgrindZero(b.Pid());
  cost.message.run = ReadMessage(c, number, 10);
  cost.message.dump = CallgrindDump(b.Pid(), out);
  LogOff(c, 120);
  for (OutputCostCase* k : {&cost.bulletin, &cost.message}) {
    k->instructions = CallgrindTotal(k->dump);
    // At 2,000,000 idle instructions a second, a run of 1.5 s gets idle = 3,000,000, which PerByte
    // subtracts before dividing by the bytes.
    k->idle = cost.idlePerSecond * k->run.seconds;
  }
  if (look) look(cost);
  return true;
}
