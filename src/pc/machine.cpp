// The clock, the device list and the sleep/wake logic of the emulated PC.
#include "pc/machine.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <algorithm>

#include "pc/cpu.h"
#include "runtime/exitproc.h"

machine_internal::PollCounters machine_internal::counters;

namespace {

// Never destroyed: devices owned by other units' statics (the UARTs, the
// modem) remove themselves when they are destroyed at exit, in an order
// across units that nothing fixes.
// Both lists have room made ahead for more devices and descriptors than a
// machine has, so that a door's run (a device and a descriptor more) does
// not grow them.
template <typename T>
std::vector<T> WithRoom() {
  std::vector<T> v;
  v.reserve(32);
  return v;
}
std::vector<PcDevice*>& devices = *new std::vector<PcDevice*>(WithRoom<PcDevice*>());
std::vector<pollfd> pollFds = WithRoom<pollfd>();

bool virtualClock = false;
int64_t virtualNowUs = 0;
int64_t virtualWallEpochUs = 0;  // wall time at virtual time 0

// Activity counting for the idle logic (the counters themselves are in
// machine_internal, for the inline poll).
using machine_internal::counters;
int64_t lastServiceUs = 0;

// Chained deadlines of consecutive counted loops.
int64_t spinDeadlineUs = 0;

// Virtual clock: how long the machine may sit idle before a test is stuck.
int64_t stuckLimitUs = 0;
void (*stuckHook)() = nullptr;
int64_t idleSinceUs = -1;
uint64_t activityAtIdleStart = 0;
// Wake-ups for the clock alone (a tick edge, midnight, the longest sleep):
// they count as counters.activity for a poll loop, but not against the
// stuck limit.
uint64_t clockWakes = 0;

// Between sleeps, descriptors are still looked at this often while busy.
constexpr int64_t kBusyServiceUs = 2000;

int64_t RealMonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t RealWallUs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Wall time as broken-down local time (UTC on the virtual clock).
void WallTm(tm& out, int64_t& usOfSecond) {
  int64_t wall = PcWallUs();
  time_t secs = time_t(wall / 1000000);
  usOfSecond = wall % 1000000;
  if (virtualClock) {
    gmtime_r(&secs, &out);
  } else {
    localtime_r(&secs, &out);
  }
}

// The BIOS timer ticks 1193180 / 65536 times a second. The count is worked
// out from the clock whenever it is read, so nothing runs at the tick: a
// wait's sleeps end at the next tick edge only when the main line read the
// count (or the time of day) since the last wait, so that a loop polling it
// sees it move; and at the next midnight when it read the date.
constexpr int64_t kTickNum = 65536LL * 1000000LL;  // us per tick = kTickNum / 1193180
constexpr int64_t kTickDen = 1193180LL;
bool tickRead = false;
bool dateRead = false;
// The longest sleep with nothing due: the wall clock may be set meanwhile,
// which moves midnight against the monotonic clock the sleep runs on.
constexpr int64_t kLongestSleepUs = 60LL * 1000000;

int64_t UsSinceMidnight() {
  tm t;
  int64_t us;
  WallTm(t, us);
  return (int64_t(t.tm_hour) * 3600 + t.tm_min * 60 + t.tm_sec) * 1000000 + us;
}

// The next local midnight (UTC on the virtual clock), on the monotonic scale.
int64_t NextMidnightUs(int64_t nowUs) {
  tm t;
  int64_t us;
  WallTm(t, us);
  const time_t now = time_t(PcWallUs() / 1000000);
  t.tm_mday += 1;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  const time_t midnight = virtualClock ? timegm(&t) : mktime(&t);
  return nowUs + std::max<int64_t>(1, int64_t(midnight - now) * 1000000 - us);
}

int64_t NextTickEdgeUs(int64_t nowUs) {
  int64_t sinceMidnight = UsSinceMidnight();
  int64_t ticks = sinceMidnight * kTickDen / kTickNum;
  int64_t edge = ((ticks + 1) * kTickNum + kTickDen - 1) / kTickDen;
  return nowUs + std::max<int64_t>(1, edge - sinceMidnight);
}

// A device's work may add devices (appended; the list may move) or remove
// them, so every walk of the list indexes it afresh at each step. While the
// descriptors' results are handed out, a removal puts this stand-in in the
// device's slot instead (it has no work and no descriptors), so that walk
// neither steps over a device nor reaches one that is gone; the slots are
// closed up once that walk is over. No walk copies the list.
PcDevice absent;
int walks = 0;
bool absentSlots = false;

struct DeviceWalk {
  DeviceWalk() { ++walks; }
  ~DeviceWalk() {
    if (--walks == 0 && absentSlots) {
      devices.erase(std::remove(devices.begin(), devices.end(), &absent), devices.end());
      absentSlots = false;
    }
  }
};

void RunDueDevices(int64_t nowUs) {
  // Runs every few dozen port polls, so the list is held in registers
  // rather than read back from the vector after every call, and the calls
  // are plain virtual ones (CMakeLists.txt: no guessed target). Asking a
  // device (a const call) leaves the list alone; its work may add or remove
  // devices, so after Advance the list is read again and the index goes on
  // from where it was (a device added meanwhile is served in this pass).
  PcDevice* const* list = devices.data();
  size_t count = devices.size();
  for (size_t i = 0; i < count; ++i) {
    if (list[i]->NextEventUs() > nowUs) continue;
    list[i]->Advance(nowUs);
    list = devices.data();
    count = devices.size();
  }
}

int64_t NextDeviceEventUs() {
  int64_t next = kPcNever;
  for (PcDevice* d : devices) next = std::min(next, d->NextEventUs());
  return next;
}

void FlushDevices() {
  for (size_t i = 0; i < devices.size(); ++i) devices[i]->Flush();
}

// Look at the devices' descriptors, waiting up to timeoutUs (0: just look).
void WaitForDescriptors(int64_t timeoutUs) {
  pollFds.clear();
  DeviceWalk walk;
  // The devices present now are the ones whose descriptors are watched;
  // one added while the results are handed out has none among them.
  const size_t watched = devices.size();
  for (size_t i = 0; i < watched; ++i) devices[i]->CollectFds(pollFds);
  if (pollFds.empty() && (timeoutUs <= 0 || virtualClock)) return;
  timespec ts{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
  int n;
  if (timeoutUs > 0 && !virtualClock) {
    // A long sleep must not miss a signal that leaves work behind (a stop;
    // the caller log's reopen, which makes its device due; the terminal's
    // new size) and comes just before it: those signals are blocked while
    // the stop flag and the devices are asked again, and the sleep itself
    // lets them through.
    sigset_t wake, old;
    StopSignalSet(wake);
    sigaddset(&wake, SIGUSR1);
    sigaddset(&wake, SIGWINCH);
    sigprocmask(SIG_BLOCK, &wake, &old);
    if (StopSignalPending() || NextDeviceEventUs() <= PcNowUs()) {
      n = -1;
      errno = EINTR;
    } else {
      n = ppoll(pollFds.data(), pollFds.size(), &ts, &old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
  } else {
    n = ppoll(pollFds.data(), pollFds.size(), &ts, nullptr);
  }
  if (n < 0) {
    // A signal: the main line looks at everything again (devices whose
    // work it left are due and served by the loop around this).
    if (errno == EINTR) PcActivity();
    return;
  }
  if (n == 0) return;
  for (size_t i = 0; i < watched; ++i) devices[i]->HandleFds(pollFds);
}

// Virtual clock: the time by which an idle sleep has passed the stuck
// limit, so that no sleep carries the run far beyond it.
int64_t StuckDeadlineUs(int64_t nowUs, bool idle) {
  if (!virtualClock || !stuckHook || stuckLimitUs <= 0 || !idle) return kPcNever;
  return (idleSinceUs < 0 ? nowUs : idleSinceUs) + stuckLimitUs + 1;
}

void CheckStuck(int64_t nowUs, bool idle) {
  if (!virtualClock || !stuckHook || stuckLimitUs <= 0) return;
  if (!idle) {
    idleSinceUs = -1;
    return;
  }
  const uint64_t work = counters.activity - clockWakes;
  if (idleSinceUs < 0 || work != activityAtIdleStart) {
    idleSinceUs = nowUs;
    activityAtIdleStart = work;
  }
  if (nowUs - idleSinceUs > stuckLimitUs) {
    idleSinceUs = -1;
    stuckHook();
  }
}

}  // namespace

void PcAddDevice(PcDevice* d) {
  if (std::find(devices.begin(), devices.end(), d) == devices.end()) devices.push_back(d);
}

void PcRemoveDevice(PcDevice* d) {
  auto at = std::find(devices.begin(), devices.end(), d);
  if (at == devices.end()) return;
  if (walks > 0) {
    *at = &absent;
    absentSlots = true;
  } else {
    devices.erase(at);
  }
}

int64_t PcNowUs() { return virtualClock ? virtualNowUs : RealMonotonicUs(); }

void PcUseVirtualClock(int64_t wallEpochUs) {
  virtualClock = true;
  virtualNowUs = 0;
  virtualWallEpochUs = wallEpochUs;
  spinDeadlineUs = 0;
  idleSinceUs = -1;
  // The poll counting starts again with the clock, so that a machine run
  // after another in the same process polls its devices at the same steps.
  machine_internal::counters.idleLeft = machine_internal::kIdlePollsBeforeSleep;
  machine_internal::counters.serviceLeft = machine_internal::kPollsPerService;
  lastServiceUs = 0;
}

bool PcClockIsVirtual() { return virtualClock; }

void PcSetWallClock(int64_t wallEpochUs) {
  if (virtualClock) virtualWallEpochUs = wallEpochUs - virtualNowUs;
}

int64_t PcWallUs() { return virtualClock ? virtualWallEpochUs + virtualNowUs : RealWallUs(); }

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  dateRead = true;
  tm t;
  int64_t us;
  WallTm(t, us);
  year = uint16_t(t.tm_year + 1900);
  month = uint16_t(t.tm_mon + 1);
  day = uint16_t(t.tm_mday);
  dayOfWeek = uint16_t(t.tm_wday);
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& sec100) {
  tickRead = true;
  tm t;
  int64_t us;
  WallTm(t, us);
  hour = uint16_t(t.tm_hour);
  minute = uint16_t(t.tm_min);
  second = uint16_t(t.tm_sec);
  sec100 = uint16_t(us / 10000);
}

uint32_t BiosTickCount() {
  tickRead = true;
  return uint32_t(UsSinceMidnight() * kTickDen / kTickNum);
}

void PcRunUntil(int64_t deadlineUs, bool wakeOnActivity) {
  const uint64_t startActivity = counters.activity;
  // What the main line has read of the clock before this wait says when a
  // sleep in it must end for the main line to see the clock move.
  const bool watchTick = tickRead, watchDate = dateRead;
  tickRead = dateRead = false;
  for (;;) {
    int64_t now = PcNowUs();
    RunDueDevices(now);
    DeliveryPoint();
    if (!InInterruptHandler()) HonourStopSignal();
    bool woke = wakeOnActivity && counters.activity != startActivity;
    // Only a sleep waiting for anything at all can be stuck; a timed wait
    // is the main line at work.
    CheckStuck(now, wakeOnActivity);
    if (woke || now >= deadlineUs) return;
    const int64_t clockDue =
        std::min({watchTick ? NextTickEdgeUs(now) : kPcNever, watchDate ? NextMidnightUs(now) : kPcNever,
                  now + kLongestSleepUs, StuckDeadlineUs(now, wakeOnActivity)});
    int64_t next = std::min({deadlineUs, NextDeviceEventUs(), clockDue});
    if (next <= now) continue;
    FlushDevices();
    if (virtualClock) {
      WaitForDescriptors(0);
      // Descriptor work may have made something due or happen; look again
      // before moving time.
      if (wakeOnActivity && counters.activity != startActivity) continue;
      if (NextDeviceEventUs() <= now) continue;
      virtualNowUs = next;
    } else {
      WaitForDescriptors(next - now);
    }
    lastServiceUs = PcNowUs();
    // The clock has moved as far as the main line looks at it: a main line
    // polling it must get to see that.
    if (lastServiceUs >= clockDue) {
      ++clockWakes;
      PcActivity();
    }
  }
}

void PcService() {
  int64_t now = PcNowUs();
  RunDueDevices(now);
  if (virtualClock || now - lastServiceUs >= kBusyServiceUs) {
    lastServiceUs = now;
    WaitForDescriptors(0);
  }
  DeliveryPoint();
  if (!InInterruptHandler()) HonourStopSignal();
}

void machine_internal::PollService() {
  counters.serviceLeft = kPollsPerService;
  PcService();
}

void machine_internal::PollSleep() {
  counters.idleLeft = kIdlePollsBeforeSleep;
  // Nothing has happened for a run of polls: sleep until something does,
  // or until the next timed event (at the latest the next timer tick).
  PcRunUntil(kPcNever, true);
  // What woke the sleep has been seen: the next poll counts as idle.
  counters.idleLeft = kIdlePollsBeforeSleep;
}

void Delay(unsigned ms) {
  PcRunUntil(PcNowUs() + int64_t(ms) * 1000, false);
  spinDeadlineUs = 0;
  PcActivity();
}

void SpinLoop(uint32_t n) {
  int64_t now = PcNowUs();
  // A spin that follows the last one closely continues from its deadline,
  // so a series of short spins is not stretched by the OS's wake-up delays.
  int64_t start =
      (spinDeadlineUs > 0 && now >= spinDeadlineUs && now - spinDeadlineUs < 2000) ? spinDeadlineUs : now;
  int64_t deadline = start + n;
  spinDeadlineUs = deadline;
  if (deadline > now) {
    PcRunUntil(deadline, false);
  } else {
    DeliveryPoint();
  }
  // The main line is working, not idling: a poll right after a spin must
  // not put the process to sleep.
  PcActivity();
}

void PcSetStuckLimitUs(int64_t us, void (*hook)()) {
  stuckLimitUs = us;
  stuckHook = hook;
  idleSinceUs = -1;
}
