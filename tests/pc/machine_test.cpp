#include "pc/machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "pc/cpu.h"
#include "runtime/exitproc.h"
#include "runtime/heap.h"
#include "runtime/pstring.h"

namespace {

// 1994-03-03 (a Thursday) 09:05:00 UTC.
constexpr int64_t kEpoch = 762685500LL * 1000000;

class TimedDevice : public PcDevice {
 public:
  int64_t at = kPcNever;
  int fired = 0;
  int64_t NextEventUs() const override { return at; }
  void Advance(int64_t now) override {
    ++fired;
    firedAt = now;
    at = kPcNever;
    PcActivity();
  }
  int64_t firedAt = 0;
};

TEST(VirtualClock, WaitsAdvanceAtOnceAndDateFollows) {
  PcUseVirtualClock(kEpoch);
  EXPECT_EQ(PcNowUs(), 0);
  Delay(1500);
  EXPECT_EQ(PcNowUs(), 1500000);
  uint16_t y, m, d, w, h, mi, s, cs;
  GetDate(y, m, d, w);
  GetTime(h, mi, s, cs);
  EXPECT_EQ(y, 1994);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 9);
  EXPECT_EQ(mi, 5);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(cs, 50);
  PcSetWallClock(kEpoch - 86400LL * 1000000);  // back a day
  GetDate(y, m, d, w);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(PcNowUs(), 1500000);  // monotonic time does not move
}

TEST(VirtualClock, SpinLoopsAddUpExactly) {
  PcUseVirtualClock(kEpoch);
  for (int i = 0; i < 1000; ++i) SpinLoop(1000);
  EXPECT_EQ(PcNowUs(), 1000000);
}

TEST(VirtualClock, TickCountRunsAt18Point2Hz) {
  PcUseVirtualClock(kEpoch);
  uint32_t t0 = BiosTickCount();
  // 09:05:00 is 32700 s after midnight.
  EXPECT_EQ(t0, uint32_t(32700LL * 1193180 / 65536));
  Delay(10000);
  EXPECT_NEAR(double(BiosTickCount() - t0), 182.06, 1.0);
  // The BIOS data area shows the same count.
  uint32_t lo = MemW(0x40, 0x6C), hi = MemW(0x40, 0x6E);
  EXPECT_EQ((hi << 16) | lo, BiosTickCount());
}

TEST(VirtualClock, IdlePollsSleepUntilTheNextEvent) {
  PcUseVirtualClock(kEpoch);
  TimedDevice dev;
  dev.at = 30000000;  // 30 s
  PcAddDevice(&dev);
  // A flat-out poll loop, as the board writes them, until the event fires.
  long polls = 0;
  while (dev.fired == 0) {
    PcPoll();
    ++polls;
  }
  PcRemoveDevice(&dev);
  EXPECT_EQ(dev.firedAt, 30000000);
  // The machine slept at most from tick edge to tick edge: a few dozen polls
  // per 55 ms tick, not millions.
  EXPECT_LT(polls, 30 * 19 * 40);
}

// A waiting machine sleeps as far as what its main line reads of the clock
// lets it: a poll loop that reads the tick count sees each tick, one that
// reads the date wakes at midnight, and one that reads neither sleeps on
// to the next device event.
TEST(VirtualClock, IdleSleepsEndWhereTheMainLineLooksAtTheClock) {
  PcUseVirtualClock(kEpoch);
  uint32_t seen = BiosTickCount();
  for (int ticks = 0; ticks < 20;) {
    PcPoll();
    const uint32_t t = BiosTickCount();
    if (t == seen) continue;
    EXPECT_EQ(t, seen + 1) << "a tick went by unseen";
    seen = t;
    ++ticks;
  }
  // 23:59:59.5 on the Thursday: the date reads Friday at midnight, not later.
  const int64_t beforeMidnight = kEpoch + (14LL * 3600 + 54 * 60 + 59) * 1000000 + 500000;
  PcUseVirtualClock(beforeMidnight);
  uint16_t y, m, d, w;
  long polls = 0;
  do {
    PcPoll();
    ++polls;
    GetDate(y, m, d, w);
  } while (d == 3);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(PcNowUs(), 500000);
  EXPECT_LT(polls, 100);
  PcUseVirtualClock(kEpoch);
  TimedDevice dev;
  dev.at = 45000000;
  PcAddDevice(&dev);
  polls = 0;
  while (dev.fired == 0) {
    PcPoll();
    ++polls;
  }
  PcRemoveDevice(&dev);
  EXPECT_LT(polls, 100);
}

TEST(VirtualClock, DelayRunsDeviceWorkOnTime) {
  PcUseVirtualClock(kEpoch);
  TimedDevice dev;
  dev.at = 250000;
  PcAddDevice(&dev);
  Delay(1000);
  PcRemoveDevice(&dev);
  EXPECT_EQ(dev.fired, 1);
  EXPECT_EQ(dev.firedAt, 250000);
  EXPECT_EQ(PcNowUs(), 1000000);
}

// A device's work that joins others (the list grows, and may move) and
// takes one out: the service goes on along the changed list, and a newcomer
// already due is served in the same pass.
TEST(VirtualClock, DeviceWorkMayChangeTheDeviceList) {
  PcUseVirtualClock(kEpoch);
  std::vector<TimedDevice> joined(40);
  TimedDevice gone;
  struct Joiner : TimedDevice {
    std::vector<TimedDevice>* joined;
    TimedDevice* gone;
    void Advance(int64_t now) override {
      TimedDevice::Advance(now);
      PcRemoveDevice(gone);
      for (TimedDevice& d : *joined) PcAddDevice(&d);
    }
  } joiner;
  joiner.joined = &joined;
  joiner.gone = &gone;
  for (TimedDevice& d : joined) d.at = 0;
  joiner.at = 0;
  gone.at = kPcNever;
  PcAddDevice(&joiner);
  PcAddDevice(&gone);
  PcService();
  EXPECT_EQ(joiner.fired, 1);
  for (const TimedDevice& d : joined) EXPECT_EQ(d.fired, 1);
  EXPECT_EQ(gone.fired, 0);
  PcRemoveDevice(&joiner);
  for (TimedDevice& d : joined) PcRemoveDevice(&d);
}

// Descriptor results handed out while the handling changes the device
// list: a device taken out (and gone) gets none, nor does one that joined
// after the descriptors were collected; the rest are all served once.
TEST(VirtualClock, DescriptorWorkMayChangeTheDeviceList) {
  PcUseVirtualClock(kEpoch);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  struct Watcher : PcDevice {
    int fd = -1;
    int handled = 0;
    std::function<void()> onHandle;
    void CollectFds(std::vector<pollfd>& list) override { list.push_back({fd, POLLIN, 0}); }
    void HandleFds(const std::vector<pollfd>&) override {
      ++handled;
      if (onHandle) onHandle();
    }
  };
  auto gone = std::make_unique<Watcher>();
  Watcher first, last, joined;
  for (Watcher* w : {&first, gone.get(), &last, &joined}) w->fd = fds[0];
  first.onHandle = [&] {
    PcRemoveDevice(gone.get());
    gone.reset();
    PcAddDevice(&joined);
  };
  PcAddDevice(&first);
  PcAddDevice(gone.get());
  PcAddDevice(&last);
  PcService();
  EXPECT_EQ(first.handled, 1);
  EXPECT_EQ(last.handled, 1);
  EXPECT_EQ(joined.handled, 0);
  first.onHandle = nullptr;
  PcService();  // the newcomer watches from the next look on
  EXPECT_EQ(first.handled, 2);
  EXPECT_EQ(last.handled, 2);
  EXPECT_EQ(joined.handled, 1);
  for (Watcher* w : {&first, &last, &joined}) PcRemoveDevice(w);
  close(fds[0]);
  close(fds[1]);
}

std::string chainLog;
ExitProcType savedA = nullptr, savedB = nullptr;
void ExitA() {
  chainLog += "A";
  ExitProc = savedA;
}
void ExitB() {
  chainLog += "B";
  ExitProc = savedB;
}

TEST(Halt, RunsTheExitChainNewestFirst) {
  SetHaltThrows(true);
  chainLog.clear();
  ExitProc = nullptr;
  savedA = ExitProc;
  ExitProc = ExitA;
  savedB = ExitProc;
  ExitProc = ExitB;
  try {
    Halt(2);
    FAIL();
  } catch (const PcHalted& h) {
    EXPECT_EQ(h.code, 2);
  }
  EXPECT_EQ(chainLog, "BA");
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(ExitCode, 2);
}

TEST(Heap, HoldsTheBoardsRingsAndStopsWith203WhenFull) {
  SetHaltThrows(true);
  HeapReset();
  EXPECT_NE(GetMem(4096), nullptr);
  EXPECT_NE(GetMem(1132), nullptr);
  EXPECT_LE(HeapUsed(), kHeapBytes);
  try {
    GetMem(kHeapBytes);
    FAIL();
  } catch (const PcHalted& h) {
    EXPECT_EQ(h.code, 203);
  }
  HeapReset();
}

TEST(PStr, CutsAndClampsLikeItsField) {
  PStr<5> s("abcdefgh");
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.View(), "abcde");
  s.len = 200;  // a damaged length byte
  EXPECT_EQ(s.Length(), 5);
  PString a("ab");
  a.Append(uint8_t(0));
  EXPECT_EQ(a.Length(), 3);
  PString b = PString("x") + "y" + IntStr(-42);
  EXPECT_EQ(b.View(), "xy-42");
  PString full(std::string(300, 'z'));
  EXPECT_EQ(full.Length(), 255);
  full.Append('q');
  EXPECT_EQ(full.Length(), 255);
  PString shorter("hello world");
  shorter.Assign("hi");
  EXPECT_EQ(shorter.ch[2], 0);  // no tail of the old value
}

}  // namespace

namespace {

bool stuckFired = false;
struct StuckSignal {};
void OnStuckForTest() {
  stuckFired = true;
  throw StuckSignal{};
}

TEST(VirtualClock, AMachineWaitingForNothingIsDeclaredStuck) {
  PcUseVirtualClock(kEpoch);
  stuckFired = false;
  PcSetStuckLimitUs(60LL * 1000000, OnStuckForTest);
  try {
    for (;;) PcPoll();  // a key wait that no script will ever answer
  } catch (const StuckSignal&) {
  }
  PcSetStuckLimitUs(0, nullptr);
  EXPECT_TRUE(stuckFired);
  EXPECT_GE(PcNowUs(), 60LL * 1000000);
  EXPECT_LT(PcNowUs(), 62LL * 1000000);
}

}  // namespace

namespace {

int signalChainRuns = 0;
ExitProcType signalSaved = nullptr;
void SignalExitProc() {
  ++signalChainRuns;
  ExitProc = signalSaved;
}

TEST(Halt, AStopSignalEndsTheProgramThroughTheExitChain) {
  SetHaltThrows(true);
  InstallStopSignals();
  signalChainRuns = 0;
  ExitProc = nullptr;
  signalSaved = ExitProc;
  ExitProc = SignalExitProc;
  raise(SIGTERM);  // noted by the handler; acted on at the next wait or service
  EXPECT_TRUE(StopSignalPending());
  DeliveryPoint();  // an interrupt delivery point leaves it be
  EXPECT_TRUE(StopSignalPending());
  int code = 0;
  try {
    PcService();
  } catch (const PcHalted& h) {
    code = h.code;
  }
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(signalChainRuns, 1);
  EXPECT_FALSE(StopSignalPending());
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
