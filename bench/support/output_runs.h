// The board's output runs the benchmarks time and count: a board with a
// 2,000-line bulletin and a message of 88 lines of 78 characters, shown to
// an unpaced caller over loopback telnet (menu B, every pause answered at
// once; menu R), timed at the caller, and the same runs under callgrind in
// instructions of the board per byte, its idle cost over as long taken off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/bench_board.h"

struct OutputRun {
  uint64_t bytes = 0;
  double seconds = 0;
  bool ok = false;
  double MBps() const { return seconds > 0 ? double(bytes) / seconds / 1e6 : 0; }
};

// The bulletin and the message written into a fresh board; the message's number.
int PrepareOutputBoard(BenchBoard& b);
// Menu B `times` times, each to the menu prompt after it.
OutputRun ShowBulletins(TelnetCaller& c, int times);
// Menu R, message `number` `times` times, then Q back to the menu.
OutputRun ReadMessage(TelnetCaller& c, int number, int times);
// Reports on standard error where a run failed and what the caller saw last; 1.
int OutputFail(const char* bench, const char* where, const TelnetCaller& c);

// Both runs unpaced against BenchProgram(): the bulletin `bulletins` times,
// the message `messages` times. False (reported) when a run failed.
bool MeasureOutputRates(const char* bench, int bulletins, int messages, OutputRun& bulletin, OutputRun& message);

struct OutputCostCase {
  OutputRun run;
  std::string dump;           // the callgrind dump of the run
  long long instructions = -1;
  double idle = 0;            // instructions the idle board spends in as long
  double PerByte() const {
    return run.ok && instructions >= 0 && run.bytes ? (double(instructions) - idle) / double(run.bytes) : -1;
  }
};
struct OutputCost {
  double idlePerSecond = 0;
  OutputCostCase bulletin;  // once
  OutputCostCase message;   // ten times
};
// BenchProgram() under callgrind: the idle rate, the bulletin once and the
// message ten times. `look` sees the result while the dumps still exist.
bool MeasureOutputCost(const char* bench, OutputCost& cost, const std::function<void(const OutputCost&)>& look = {});
