#include "support/output_runs.h"

#include <cstdio>

#include "support/callgrind_run.h"

namespace {

constexpr int kBulletinLines = 2000;
constexpr int kMessageLines = 88;
constexpr int kWidth = 78;
constexpr const char* kReadPrompt = "[#/N/F/R/Q]: ";

}  // namespace

int PrepareOutputBoard(BenchBoard& b) {
  b.SetUp();
  b.WriteFile("BULLETIN.QFD", TextLines(kBulletinLines, kWidth));
  return b.AddMessage(TextLines(kMessageLines, kWidth, 1));
}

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

int OutputFail(const char* bench, const char* where, const TelnetCaller& c) {
  const std::string& d = c.Data();
  std::fprintf(stderr, "%s: %s failed; the caller saw the end of:\n%s\n", bench, where,
               d.substr(d.size() > 2000 ? d.size() - 2000 : 0).c_str());
  return 1;
}

bool MeasureOutputRates(const char* bench, int bulletins, int messages, OutputRun& bulletin, OutputRun& message) {
  BenchBoard b;
  int number = PrepareOutputBoard(b);
  if (!b.Start()) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return OutputFail(bench, "log-on", c) == 0;
  bulletin = ShowBulletins(c, bulletins);
  if (!bulletin.ok) return OutputFail(bench, "menu B", c) == 0;
  message = ReadMessage(c, number, messages);
  if (!message.ok) return OutputFail(bench, "menu R", c) == 0;
  LogOff(c);
  return true;
}

bool MeasureOutputCost(const char* bench, OutputCost& cost, const std::function<void(const OutputCost&)>& look) {
  BenchBoard b;
  int number = PrepareOutputBoard(b);
  std::string out = b.Dir() + "/../callgrind.out";
  if (!b.Start({}, CallgrindWrapper(out), 300)) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller, 600))
    return OutputFail(bench, "log-on under callgrind", c) == 0;

  CallgrindZero(b.Pid());
  auto t0 = BenchClock::now();
  while (SecondsSince(t0) < 3) c.Pump(0.2);
  std::string idleDump = CallgrindDump(b.Pid(), out);
  cost.idlePerSecond = double(CallgrindTotal(idleDump)) / SecondsSince(t0);

  CallgrindZero(b.Pid());
  cost.bulletin.run = ShowBulletins(c, 1);
  cost.bulletin.dump = CallgrindDump(b.Pid(), out);
  CallgrindZero(b.Pid());
  cost.message.run = ReadMessage(c, number, 10);
  cost.message.dump = CallgrindDump(b.Pid(), out);
  LogOff(c, 120);
  for (OutputCostCase* k : {&cost.bulletin, &cost.message}) {
    k->instructions = CallgrindTotal(k->dump);
    k->idle = cost.idlePerSecond * k->run.seconds;
  }
  if (look) look(cost);
  return true;
}
