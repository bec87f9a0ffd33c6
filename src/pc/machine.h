// The emulated PC's time base and event loop.
//
// One clock drives everything: the date and time of day, millisecond waits,
// counted loops, the BIOS tick count and every device's timed work. In the
// program it is the real clock; in tests it is virtual: a wait advances it at
// once to its end (or to the next device event), so a whole call with its
// pauses runs in milliseconds and the same way every time.
//
// The board's loops poll flat out. The platform turns that into blocking:
// every poll that can come back empty (a port read, a key test, a clock read)
// calls PcPoll(); after a run of polls during which nothing at all happened,
// the process sleeps until a device has something (a byte, a key, a ring) or
// its next timed event is due. A device that changes anything the main line
// could see calls PcActivity().
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

#include "pc/cpu.h"

constexpr int64_t kPcNever = INT64_MAX;

// A piece of emulated hardware (or its far side) with timed work or file
// descriptors to watch. Devices are not owned by the machine.
class PcDevice {
 public:
  virtual ~PcDevice() = default;
  // Time (PcNowUs scale) of the next timed work, kPcNever for none.
  virtual int64_t NextEventUs() const { return kPcNever; }
  // Do all timed work due at or before now.
  virtual void Advance(int64_t nowUs) { (void)nowUs; }
  // Add the descriptors to watch; remember their positions in fds.
  virtual void CollectFds(std::vector<pollfd>& fds) { (void)fds; }
  // React to the poll results for the descriptors added by CollectFds.
  virtual void HandleFds(const std::vector<pollfd>& fds) { (void)fds; }
  // Push out buffered output before the process may sleep.
  virtual void Flush() {}
};

void PcAddDevice(PcDevice* d);
void PcRemoveDevice(PcDevice* d);

// Monotonic time of the emulated PC in microseconds.
int64_t PcNowUs();

// Switch to the virtual clock (tests). wallEpochUs is the wall-clock time
// (microseconds since 1970, read as UTC) at virtual time 0.
void PcUseVirtualClock(int64_t wallEpochUs);
bool PcClockIsVirtual();
// Set the wall clock (date and time of day) without moving monotonic time;
// virtual clock only (tests: "the clock set back a day").
void PcSetWallClock(int64_t wallEpochUs);
// Wall-clock time now, microseconds since 1970 (local time in the program,
// UTC of the virtual epoch in tests).
int64_t PcWallUs();

// The platform's date and time of day.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& sec100);

// Wait a number of milliseconds, delivering interrupts meanwhile.
void Delay(unsigned ms);
// An empty counted loop of n passes. The virtual CPU runs one pass per
// microsecond. Consecutive spins are chained on their deadlines, so a series
// of short spins lasts what its passes add up to, however the OS wakes us.
void SpinLoop(uint32_t n);

// The idle logic's counters. Polls and activity marks come at every port
// access, several for each byte the serial driver sends, so both are inline
// over these; sleeping and device service are out of line.
//
// A poll counts down two numbers: the idle polls left before the process
// may sleep, and the polls left before device work is due. Activity puts
// the first back at one more than the whole run, so the poll that follows
// it is not an idle one: the same steps as counting idle polls since the
// last poll that saw activity, without comparing anything per poll.
namespace machine_internal {
// Polls in a row that found nothing before the process may sleep.
constexpr int kIdlePollsBeforeSleep = 24;
// Device work and a look at the descriptors are due every this many polls.
constexpr int kPollsPerService = 64;
struct PollCounters {
  uint64_t activity = 0;  // bumped by every activity mark; waits compare it
  int idleLeft = kIdlePollsBeforeSleep;
  int serviceLeft = kPollsPerService;
};
extern PollCounters counters;
void PollSleep();
void PollService();
}  // namespace machine_internal

// Something the main line could see has changed; a blocked PcPoll wakes.
inline void PcActivity() {
  ++machine_internal::counters.activity;
  machine_internal::counters.idleLeft = machine_internal::kIdlePollsBeforeSleep + 1;
}

// A poll of the main line that may have found nothing. Cheap; after enough
// idle polls in a row it blocks until something happens (see above).
inline void PcPoll() {
  using namespace machine_internal;
  if (InInterruptHandler()) return;
  if (--counters.idleLeft == 0) {
    PollSleep();
    return;
  }
  if (--counters.serviceLeft == 0) PollService();
}

// Run the machine until deadlineUs (or, with wakeOnActivity, until something
// happens), delivering interrupts and doing device work meanwhile.
void PcRunUntil(int64_t deadlineUs, bool wakeOnActivity);
// Do the device work due now without sleeping (also polls descriptors).
void PcService();

// Tests: longest idle stretch allowed on the virtual clock before the run is
// declared stuck (PcStuckHook is called; it must not return).
void PcSetStuckLimitUs(int64_t us, void (*hook)());
