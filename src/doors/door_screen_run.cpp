// The console's door screen for one door run on the caller's line.
#include "doors/door_screen_run.h"

#include <algorithm>
#include <cstdio>

#include "doors/door_join.h"
#include "doors/door_run.h"
#include "host/door_screen.h"

namespace {
// Shows a door's output on the console by tapping the join, and keeps the status line's minutes
// current as a device on the machine's clock. Construction starts the screen, the tap and the
// device; End undoes all three, once. The join must outlive this object, because End clears its
// tap.
constexpr int64_t kMinuteUs = 60LL * 1000000;
}

std::string DoorCallerName(const DoorRun& run) {
  std::string_view cl = run.commandLine.View();
  if (!cl.empty() && cl[0] == '!') {
    // "!2400 JOHN SMITH" gives "JOHN SMITH"; without a blank the name is empty and DORINFO1.DEF is
    // not read.
    size_t blank = cl.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(cl.substr(blank + 1));
  }
  return ReadDorinfoFacts().caller;
}

DoorScreenRun::DoorScreenRun(DoorJoin& join, const DoorRun& run)
    : join_(join), door_(run.file), caller_(DoorCallerName(run)), startUs_(PcNowUs()) {
  StatusBuffer buf;
  DoorScreenBegin(StatusText(buf));
  join_.SetOutputTap([](const uint8_t* data, size_t n) { DoorScreenFeed(data, n); });
  PcAddDevice(this);
}

DoorScreenRun::~DoorScreenRun() { End(); }

void DoorScreenRun::End() {
  if (ended_) return;
  ended_ = true;
  PcRemoveDevice(this);
  join_.SetOutputTap(nullptr);
  DoorScreenEnd();
}

std::string_view DoorScreenRun::StatusText(StatusBuffer& buf) const {
  // The status line shows no more than its row holds.
  const int n = caller_.empty()
                    ? std::snprintf(buf, sizeof buf, "%s, %d min", door_.c_str(), minutes_)
                    : std::snprintf(buf, sizeof buf, "%s for %s, %d min", door_.c_str(), caller_.c_str(), minutes_);
  // snprintf returns the untruncated length, so a text of 100 characters is brought down to the 80
  // stored.
  return std::string_view(buf, n < 0 ? 0 : std::min(size_t(n), sizeof buf - 1));
}

int64_t DoorScreenRun::NextEventUs() const {
  return ended_ ? kPcNever : startUs_ + int64_t(minutes_ + 1) * kMinuteUs;
}

void DoorScreenRun::Advance(int64_t nowUs) {
  if (ended_ || nowUs < NextEventUs()) return;
  // Counted from the start, so a late call catches up: 200 s gives 3, with the next event at 240
  // s.
  minutes_ = int((nowUs - startUs_) / kMinuteUs);
  StatusBuffer buf;
  DoorScreenStatus(StatusText(buf));
}
