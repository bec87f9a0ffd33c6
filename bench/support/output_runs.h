// The board's output runs the benchmarks time and count: a board with a
// 2,000-line bulletin, a message of 88 lines and a long message of 30,000
// lines, all of 78 characters, shown to an unpaced caller over loopback
// telnet (menu B, every pause answered at once; menu R), timed at the
// caller, and the first two under callgrind in instructions of the board
// per byte, its idle cost over as long taken off.
//
// The bulletin's and the short message's times hold the caller's keys
// (a pause answered every 23 lines, a number and Enter a message), which a
// build that passes them to the port at the line's rate takes ten bit
// times each to hand over. The long message is the board's output alone:
// it has no pauses, and each showing is timed from the first bytes after
// its Enter to the prompt after it, those first bytes not counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/bench_board.h"

struct OutputRun {
  uint64_t bytes = 0;
  double seconds = 0;
  double cpuSeconds = 0;  // the board's, user and system, where measured
  bool ok = false;
  double MBps() const { return seconds > 0 ? double(bytes) / seconds / 1e6 : 0; }
};

// The messages' numbers on the board PrepareOutputBoard writes.
struct OutputBoard {
  int message = 0;
  int longMessage = 0;
};
// The bulletin and both messages written into a fresh board.
OutputBoard PrepareOutputBoard(BenchBoard& b);
// Menu B `times` times, each to the menu prompt after it.
OutputRun ShowBulletins(TelnetCaller& c, int times);
// Menu R, message `number` `times` times, then Q back to the menu.
OutputRun ReadMessage(TelnetCaller& c, int number, int times);

// The median of values (the mean of the middle two for an even count); 0
// for none.
double Median(std::vector<double> values);

// Showings of a message, each timed on its own, output only.
struct OutputShowings {
  std::vector<OutputRun> each;
  bool ok = false;
  OutputRun Total() const;
  double MedianMBps() const;
  double BestMBps() const;  // the fastest showing's: the one the machine's load held up least
  double MBPerCpuSecond() const;
  // The board's CPU time over the timed stretches' wall time: near 1 when
  // they hold nothing but the board's work.
  double BusyShare() const;
};
// Menu R, message `number` `times` times, each showing timed, counted and
// its board CPU time taken from the arrival of the first bytes after its
// Enter (the echo and what came with it, not counted) to the arrival of the
// prompt after it.
OutputShowings ReadMessageOutputOnly(TelnetCaller& c, const BenchBoard& b, int number, int times);
// The long message on two boards at once, one running each program, shown
// `times` times on each in turns: two builds' figures under the same load.
// Sets QF_BENCH_QFBBS. False (reported) when a run failed.
bool MeasureBoardOutputInTurns(const char* bench, const std::string (&programs)[2], int times,
                               OutputShowings (&showings)[2]);
// Reports on standard error where a run failed and what the caller saw last; 1.
int OutputFail(const char* bench, const char* where, const TelnetCaller& c);

struct OutputRates {
  OutputRun bulletin;          // menu B x 10
  OutputRun message;           // the 88-line message x 200
  OutputShowings longMessage;  // the 30,000-line message, output only
};
// The runs unpaced against BenchProgram(): the bulletin and the message
// `repeat` times as often, the long message `longShowings` times (none for
// 0). False (reported) when a run failed.
bool MeasureOutputRates(const char* bench, int repeat, int longShowings, OutputRates& rates);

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
