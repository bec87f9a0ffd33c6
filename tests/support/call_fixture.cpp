// A call in progress for tests: the board's port, console and flags.
#include "support/call_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "control/globals.h"
#include "doors/door_run.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/exitproc.h"
#include "runtime/heap.h"
#include "runtime/program.h"
#include "screen/video.h"
#include "serial/com_port.h"
#include "term/output.h"

namespace {

constexpr int64_t kEpochUs = 765432100LL * 1000000;  // a weekday in March 1994

// Virtual time a test may take; beyond it the board is waiting for input
// that never comes.
constexpr int64_t kTestLimitUs = 3600LL * 1000000;

[[noreturn]] void Stuck() { throw std::runtime_error("the board waited for input that never comes"); }

}  // namespace

void CallFixture::SetUp() {
  PcUseVirtualClock(kEpochUs);
  PcSetStuckLimitUs(600LL * 1000000, Stuck);
  SetHaltThrows(true);
  ExitProc = nullptr;  // each test links its own exit procedures
  HeapReset();
  SetProgramRunner(RunDoorProgram);
  dir_ = std::make_unique<TempDir>();

  VideoReset();
  InitVideo();
  con_ = std::make_unique<ScriptConsole>();
  ConInit();
  Window(1, 2, 80, 24);
  ClrScr();
  TextColor(15);

  com_ = std::make_unique<ScriptedComPort>(1);
  com_->wire.SetLines(true, true, false, true);
  events_.wire = &com_->wire;
  events_.carrierDropUs = kPcNever;
  events_.deadlineUs = PcNowUs() + kTestLimitUs;
  PcAddDevice(&events_);
  com_->wire.ObeyXonXoff(true);
  ComSetDefaults();
  ComInit(8, 8, 0, 0, 0);
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1));
  Settle();
  // Whatever opening the port put on the line is discarded after settling, so that the first
  // LineOut shows the test's output alone.
  com_->wire.ClearSent();

  Config = ConfigRecord{};
  Config.ComPort = 1;
  Config.DefaultSpeed = 2400;
  Config.SpeakerOn = 1;
  CurrentUser = UserRecord{};
  LocalMode = false;
  AnsiFlag = false;
  HangUpFlag = false;
  OutputAbortFlag = false;
}

// The device goes first because it points at the wire inside com_, which the next step destroys.
void CallFixture::TearDown() {
  PcRemoveDevice(&events_);
  com_.reset();
  con_.reset();
  dir_.reset();
  PcSetStuckLimitUs(0, nullptr);
}

// Each byte gets its own due time: with gapMs 5, two bytes arrive 5 and 10 ms from now. Nothing
// waits here; they come in as virtual time passes.
void CallFixture::CallerTypes(std::string_view bytes, int gapMs) {
  int64_t at = PcNowUs();
  for (char c : bytes) {
    at += int64_t(gapMs) * 1000;
    com_->wire.SendAt(at, std::string_view(&c, 1));
  }
}

void CallFixture::CarrierDropsAt(int ms) {
  events_.carrierDropUs = PcNowUs() + int64_t(ms) * 1000;
  PcActivity();
}

int64_t CallFixture::TestEvents::NextEventUs() const { return std::min(carrierDropUs, deadlineUs); }

// Each event is switched off before it acts, so it happens once. Otherwise the deadline would
// still be due after the throw, while the test is being torn down.
void CallFixture::TestEvents::Advance(int64_t nowUs) {
  if (nowUs >= deadlineUs) {
    deadlineUs = kPcNever;
    Stuck();
  }
  if (nowUs >= carrierDropUs) {
    carrierDropUs = kPcNever;
    wire->SetDcd(false);
  }
}

void CallFixture::Settle(int ms) { Delay(unsigned(ms)); }

int CallFixture::Waiting() const { return RxCount; }

// Taking the sent bytes empties the wire's record, so a second call shows just what came later.
// XON (0x11) and XOFF (0x13) are dropped wherever they stand, even if the board sent them as text.
std::string CallFixture::LineOut() {
  Settle();
  std::string out;
  for (char c : com_->wire.TakeSent())
    if (c != '\x11' && c != '\x13') out += c;
  return out;
}

std::string CallFixture::ConsoleOut() {
  std::string s = con_->Transcript();
  con_->ClearTranscript();
  return s;
}

int CallFixture::ConsoleColor() const { return TextAttr() & 0x0F; }

// The table is in PC colour order, where blue is 1 and red is 4, the reverse of ANSI. For 12, 12 &
// 7 is 4, which gives 31, and 12 is not below 8, so the result is ESC[1;31m.
std::string AnsiColor(int n) {
  static const char* const kDigits[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
  return std::string("\x1b[") + (n < 8 ? "0;" : "1;") + kDigits[n & 7] + "m";
}
