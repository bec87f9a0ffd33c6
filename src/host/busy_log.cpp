// Busy callers counted into the caller log, one line a minute at most.
#include "host/busy_log.h"

#include "runtime/call_log.h"

void BusyLog::TurnedAway(int64_t nowUs) {
  ++pending_;
  if (!written_ || nowUs - lastLineUs_ >= kMinuteUs) Write(nowUs);
}

void BusyLog::Advance(int64_t nowUs) {
  if (pending_ && nowUs - lastLineUs_ >= kMinuteUs) Write(nowUs);
}

void BusyLog::Write(int64_t nowUs) {
  LogEvent(pending_ == 1 ? "1 caller turned away busy (" + lineName_ + ")"
                         : std::to_string(pending_) + " callers turned away busy (" + lineName_ + ")");
  pending_ = 0;
  written_ = true;
  lastLineUs_ = nowUs;
}
