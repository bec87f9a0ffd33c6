// Fixture for tests of the caller services and the message base.
#include "support/caller_fixture.h"

#include <stdexcept>

#include "control/globals.h"
#include "doors/door_run.h"
#include "messages/message_files.h"
#include "pc/console.h"
#include "pc/video.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "runtime/heap.h"
#include "runtime/program.h"
#include "serial/com_port.h"
#include "services/comments.h"
#include "support/utc_time.h"
#include "term/output.h"

namespace {

// Keyboard polls in a row with nothing written that mean the board waits
// for a key. The output routines poll once per text position, so a run of
// colour codes makes at most a few polls without a character.
constexpr int kWaitingPolls = 6;
// Keyboard polls in a row after which a board still waiting is waiting for
// something no script will give (a few seconds of real time).
constexpr long kStuckPolls = 3'000'000;
// Time between two bytes the caller types: each arrives after the echo of
// the one before.
constexpr int64_t kKeyGapUs = 20'000;

[[noreturn]] void Stuck() { throw std::runtime_error("the board waits for a key the script does not give"); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Turns escapes spelt out as characters into the bytes they name: \x41 becomes 4 * 16 + 1 = 65,
// the letter A. Besides \x with two more characters, \r, \n and \b are known; any other backslash
// stays in the text. The two characters after \x must be hex digits, since their values are used
// without a test.
std::string Bytes(std::string_view quoted) {
  std::string out;
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\' && i + 1 < quoted.size()) {
      char e = quoted[i + 1];
      if (e == 'x' && i + 3 < quoted.size()) {
        out += char(HexDigit(quoted[i + 2]) * 16 + HexDigit(quoted[i + 3]));
        i += 3;
        continue;
      }
      if (e == 'r' || e == 'n' || e == 'b') {
        out += e == 'r' ? '\r' : e == 'n' ? '\n' : '\b';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string Plain(std::string_view bytes) {
  std::string out;
  for (char c : bytes)
    if (uint8_t(c) < 0x80 || uint8_t(c) > 0x8F) out += c;
  return out;
}

// Matches do not overlap, so "aa" is found once in "aaa". The part must not be empty, because the
// search would then stay at one position for ever.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The low four bits of a colour code pick the sequence: 0x8C gives entry 12, bright red,
// ESC[1;31m.
std::string Ansi(std::string_view bytes) {
  static const char* const kSgr[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
                                       "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
  std::string out;
  for (char c : bytes) {
    uint8_t b = uint8_t(c);
    if (b >= 0x80 && b <= 0x8F)
      out += std::string("\x1b[") + kSgr[b - 0x80] + "m";
    else
      out += c;
  }
  return out;
}

// Tells waiting from working by counting polls with no character written in between. Five polls
// are swallowed, the sixth goes to the script, and that count starts over. idlePolls_ is not
// cleared by this, so a board that writes nothing reaches the stuck limit however often the script
// was asked.
void WaitingConsole::PollKeys() {
  if (++idlePolls_ > kStuckPolls) {
    idlePolls_ = 0;
    Stuck();
  }
  if (++quietPolls_ < kWaitingPolls) return;
  quietPolls_ = 0;
  ScriptConsole::PollKeys();
}

void WaitingConsole::WindowChar(uint8_t c) {
  quietPolls_ = 0;
  idlePolls_ = 0;
  ScriptConsole::WindowChar(c);
}

CallerScript::CallerScript(ScriptedWire& wire) : wire_(wire) {
  wire_.SetGapUs(kKeyGapUs);
  // The callback holds this, which is why the destructor takes it off the wire. PcActivity is
  // called when the front step is ready after a sent byte, as NextEventUs then answers now and no
  // longer never.
  wire_.OnSent([this](uint8_t b) {
    seen_ += char(b);
    if (Runnable()) PcActivity();
  });
  PcAddDevice(this);
}

CallerScript::~CallerScript() {
  PcRemoveDevice(this);
  wire_.OnSent(nullptr);
}

CallerScript& CallerScript::WaitFor(std::string_view text) {
  steps_.push_back({Kind::Wait, std::string(text)});
  return *this;
}

CallerScript& CallerScript::Type(std::string_view bytes) {
  steps_.push_back({Kind::Bytes, std::string(bytes)});
  return *this;
}

CallerScript& CallerScript::Line(std::string_view text) { return Type(std::string(text) + "\r"); }

CallerScript& CallerScript::HangUp() {
  steps_.push_back({Kind::HangUp, {}});
  return *this;
}

std::string CallerScript::Pending() const {
  if (steps_.empty()) return "nothing (script done)";
  if (steps_.front().kind == Kind::Wait) return "the board to send \"" + steps_.front().text + "\"";
  return "its turn to type";
}

bool CallerScript::Runnable() const {
  if (steps_.empty()) return false;
  const Step& s = steps_.front();
  // Text up to the end of the previous match cannot satisfy a step, but text sent before the
  // latest typing still can if it came after that match.
  if (s.kind == Kind::Wait) return seen_.find(s.text, matchFrom_) != std::string::npos;
  // Typing waits until what was typed before has been delivered.
  return wire_.Pending() == 0;
}

int64_t CallerScript::NextEventUs() const { return Runnable() ? PcNowUs() : kPcNever; }

// Runs steps until the front one has to wait. Moving matchFrom_ past each match makes a repeated
// wait need a new occurrence: in "A: B: " the first wait for ": " ends at 3 and the second at 6. A
// hang-up, like typing, waits until earlier bytes have been delivered.
void CallerScript::Advance(int64_t) {
  while (Runnable()) {
    Step s = steps_.front();
    steps_.pop_front();
    switch (s.kind) {
      case Kind::Wait:
        matchFrom_ = seen_.find(s.text, matchFrom_) + s.text.size();
        break;
      case Kind::Bytes:
        wire_.Send(s.text);
        break;
      case Kind::HangUp:
        wire_.SetDcd(false);
        break;
    }
  }
}

long RecordCountOf(const char* name, int recSize) {
  RecordFile f;
  long n = -1;
  EXPECT_EQ(RecOpen(f, name, recSize), 0);
  EXPECT_EQ(RecCount(f, n), 0);
  EXPECT_EQ(RecClose(f), 0);
  return n;
}

// A final CR LF adds no empty line, while blank lines inside the file are kept. The last line may
// lack its ending: it then runs to the end of the bytes, and at moves past the size, which stops
// the loop.
std::vector<std::string> FileLines(const std::string& name) {
  std::string bytes = ReadFileBytes(name);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

CallerTest::VirtualClock::VirtualClock() {
  PcUseVirtualClock(UtcUs(1994, 3, 3, 9, 5));
  HeapReset();
}

void CallerTest::SetUp() {
  PcSetStuckLimitUs(120'000'000, Stuck);
  SetProgramRunner(RunDoorProgram);
  SetHaltThrows(true);
  VideoReset();
  ConInit();
  CurrentUser = UserRecord{};
  Config = ConfigRecord{};
  Config.BoardName = "Outer Rim";
  Config.SysOpFirstName = "Ada";
  Config.SysOpLastName = "Byron";
  Config.ComPort = 1;
  Config.DefaultSpeed = 2400;
  Config.GameMinutes = 45;
  Config.SpeakerOn = 1;
  ConnectSpeed = 0;
  SecondGameFlag = false;
  LocalMode = false;
  AnsiFlag = false;
  HangUpFlag = false;
  OutputAbortFlag = false;

  RecordFile users;
  ASSERT_EQ(RecCreate(users, "USERS.QFD", kUserRecordSize), 0);
  // The file starts with a blank record and then the SysOp. AddUser goes on in the same pairs, so
  // users stand at 1, 3, 5 and so on, counting from 0.
  UserRecord filler{};
  UserRecord sysop = MakeUser("SYSTEM", "OPERATOR", "STARGATE", "TULSA", "OK", "918-555-0100", true, true);
  ASSERT_EQ(RecWrite(users, &filler), 0);
  ASSERT_EQ(RecWrite(users, &sysop), 0);
  ASSERT_EQ(RecClose(users), 0);
  CreateMessageFiles();
  CreateCommentsFile();

  ComSetDefaults();
  ComInit(8, 8, 0, 0, 0);
  ASSERT_TRUE(ComOpen(1, 2400, 'N', 8, 1));
  // The last argument is the carrier, off here: a test begins with no caller, and RemoteCall
  // raises it.
  com.wire.SetLines(true, true, false, false);
  con.ClearTranscript();
}

void CallerTest::TearDown() {
  ComClose(true);
  PcSetStuckLimitUs(0, nullptr);
  SetHaltThrows(false);
}

void CallerTest::LocalCall() {
  LocalMode = true;
  ConnectSpeed = 0;
}

void CallerTest::RemoteCall(int speed) {
  LocalMode = false;
  ConnectSpeed = int16_t(speed);
  com.wire.SetDcd(true);
  ComSetLine(1, uint16_t(speed), 'N', 8, 1);
  com.wire.ClearSent();
}

// Each step pairs the text that wireSeen must end with and the reply to send; an empty reply drops
// the carrier instead. Steps are used in order, at most one per byte the board sends. dropAfter
// counts bytes from this call on and drops the line at exactly that byte, even with steps left; 0
// never matches, since the count is at least 1 by then.
void CallerTest::AnswerOnTheWire(std::vector<std::pair<std::string, std::string>> steps, size_t dropAfter,
                                 bool xoffAtDrop) {
  wireSteps_ = std::move(steps);
  wireNext_ = 0;
  wireDropped_ = false;
  wireSeen.clear();
  com.wire.OnSent([this, dropAfter, xoffAtDrop](uint8_t b) {
    wireSeen += char(b);
    auto drop = [this, xoffAtDrop] {
      // Undelivered replies are thrown away first, or they could still arrive after the carrier
      // had gone.
      com.wire.DropPending();
      // Like a modem's last byte before its carrier goes: in the receive
      // register, ahead of the status change.
      if (xoffAtDrop) com.wire.uart().ReceiveByte(0x13);
      com.wire.SetDcd(false);
      wireDropped_ = true;
    };
    if (!wireDropped_ && WireStepsLeft() > 0 && wireSeen.ends_with(wireSteps_[wireNext_].first)) {
      const std::string& reply = wireSteps_[wireNext_++].second;
      if (reply.empty())
        drop();
      else
        com.wire.Send(reply);
    }
    if (!wireDropped_ && wireSeen.size() == dropAfter) drop();
    if (onWireByte) onWireByte();
  });
}

// Meant for scripts whose last step is the drop. What follows that step's text must be this one
// modem command and nothing else, so output meant for the departed caller fails the test, and so
// does a second reset.
void CallerTest::ExpectDroppedOnce() {
  EXPECT_TRUE(HangUpFlag);
  ASSERT_EQ(WireStepsLeft(), 0u) << wireSeen;
  const std::string& dropAt = wireSteps_.back().first;
  EXPECT_EQ(wireSeen.substr(wireSeen.rfind(dropAt) + dropAt.size()), "ATM1H0S0=0E0\r");
  EXPECT_EQ(com.wire.DtrDrops(), 1);
}

void CallerTest::AddUser(const UserRecord& user) {
  // Registration leaves a filler record before each caller.
  WriteRecordAt("USERS.QFD", UserRecord{});
  WriteRecordAt("USERS.QFD", user);
}
