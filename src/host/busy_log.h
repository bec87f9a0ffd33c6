// Callers turned away because the line is busy, for the caller log: counted,
// and written at most one line a minute, so a flood of connects cannot fill
// the log. The first one after a quiet minute is written at once; the rest
// of that minute are added up and written when it is over.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine.h"

class BusyLog {
 public:
  // lineName names the line in the log ("telnet", "web").
  explicit BusyLog(std::string lineName) : lineName_(std::move(lineName)) {}
  // One more caller was told the line is busy.
  void TurnedAway(int64_t nowUs);
  // When the minute's count is due (kPcNever when nothing is waiting).
  int64_t NextEventUs() const { return pending_ ? lastLineUs_ + kMinuteUs : kPcNever; }
  // Write the minute's count once it is due.
  void Advance(int64_t nowUs);

 private:
  static constexpr int64_t kMinuteUs = 60LL * 1000000;
  void Write(int64_t nowUs);
  std::string lineName_;
  int pending_ = 0;
  bool written_ = false;
  int64_t lastLineUs_ = 0;
};
