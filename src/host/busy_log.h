// Callers turned away because the line is busy, for the caller log: one
// line each, with his address in the place a ban list reads it, up to a
// number a minute so that a flood of connects cannot fill the log; the rest
// of that minute are counted and written in one line when it is over.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine.h"

class BusyLog {
 public:
  // lineName names the line in the log ("telnet", "web").
  explicit BusyLog(std::string lineName) : lineName_(std::move(lineName)) {}
  // One more caller, from peer ("203.0.113.7 port 40312"), was told the
  // line is busy.
  void TurnedAway(int64_t nowUs, const std::string& peer);
  // When the minute's count is due (kPcNever when nothing is waiting).
  int64_t NextEventUs() const { return unlogged_ ? windowStartUs_ + kMinuteUs : kPcNever; }
  // Write the minute's count once it is due.
  void Advance(int64_t nowUs);

  static constexpr int kLinesPerMinute = 30;

 private:
  static constexpr int64_t kMinuteUs = 60LL * 1000000;
  void WriteCount();
  std::string lineName_;
  bool windowOpen_ = false;
  int64_t windowStartUs_ = 0;
  int linesInWindow_ = 0;
  int unlogged_ = 0;
};
