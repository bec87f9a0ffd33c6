// Busy callers in the caller log, each with his address, a minute's flood
// beyond the limit counted into one line.
#include "host/busy_log.h"

#include "runtime/call_log.h"

void BusyLog::TurnedAway(int64_t nowUs, const std::string& peer) {
  if (!windowOpen_ || nowUs - windowStartUs_ >= kMinuteUs) {
    WriteCount();
    windowOpen_ = true;
    windowStartUs_ = nowUs;
    linesInWindow_ = 0;
  }
  if (linesInWindow_ < kLinesPerMinute) {
    ++linesInWindow_;
    LogEvent("caller turned away busy (", lineName_, " from ", peer, ")");
  } else {
    ++unlogged_;
  }
}

void BusyLog::Advance(int64_t nowUs) {
  if (unlogged_ && nowUs - windowStartUs_ >= kMinuteUs) {
    WriteCount();
    windowOpen_ = false;
  }
}

void BusyLog::WriteCount() {
  if (unlogged_ == 0) return;
  LogEvent(unlogged_, unlogged_ == 1 ? " more caller" : " more callers", " turned away busy (", lineName_,
           ") in the minute, not logged one by one");
  unlogged_ = 0;
}
