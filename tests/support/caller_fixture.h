// Fixture for tests of the caller services and the message base.
//
// Each test runs in a fresh board directory holding USERS.QFD (the filler,
// the SysOp SYSTEM OPERATOR at record 1), the message files and the comment
// file as start-up makes them, on the virtual clock (Thursday 3 March 1994,
// 09:05 UTC), with COM1 on a scripted wire and open as between calls, Halt
// throwing PcHalted, and the flags of a call clear.
//
// Two scripted sides:
//   con    the SysOp's console. Its keys are handed over only while the
//          board waits for a key (several keyboard polls in a row with
//          nothing written), never to the output routines, which would
//          swallow a key typed ahead.
//   caller the modem caller (after RemoteCall()): WaitFor(text) holds the
//          script until the board has sent that text, then Line/Type bytes
//          arrive one at a time while the board waits, HangUp drops the
//          carrier.
//
//   LocalCall();
//   con.WaitFor("[Y/N]: ").Line("N");
//   ServeCaller();
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/records.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "support/ready_board.h"
#include "support/script_console.h"
#include "support/scripted_wire.h"
#include "support/temp_dir.h"

// Text in the board's quoted notation (\xNN, \r, \n, \b) as bytes, so that
// expected texts can be written exactly as the board's own texts read.
std::string Bytes(std::string_view quoted);
// The bytes with every colour code (80h-8Fh) left out: what the console
// transcript and a caller without ANSI get.
std::string Plain(std::string_view bytes);
// How often part stands in text (matches not overlapping).
size_t Count(const std::string& text, const std::string& part);
// The bytes as an ANSI caller gets them: each colour code as its sequence.
std::string Ansi(std::string_view bytes);

// Console keys only while the board waits for one.
class WaitingConsole : public ScriptConsole {
 public:
  void PollKeys() override;
  void WindowChar(uint8_t c) override;

 private:
  int quietPolls_ = 0;
  long idlePolls_ = 0;
};

// The caller at the far end of the modem line.
class CallerScript : public PcDevice {
 public:
  explicit CallerScript(ScriptedWire& wire);
  ~CallerScript() override;

  CallerScript& WaitFor(std::string_view text);
  CallerScript& Type(std::string_view bytes);
  CallerScript& Line(std::string_view text);  // text, then CR
  CallerScript& HangUp();                     // carrier off
  bool Done() const { return steps_.empty(); }
  std::string Pending() const;

  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

 private:
  enum class Kind { Wait, Bytes, HangUp };
  struct Step {
    Kind kind;
    std::string text;
  };
  bool Runnable() const;

  ScriptedWire& wire_;
  std::deque<Step> steps_;
  std::string seen_;
  size_t matchFrom_ = 0;
};

// Record files read back and added to, record by record.
long RecordCountOf(const char* name, int recSize);
template <typename Rec>
Rec ReadRecordAt(const char* name, long recordNo) {
  Rec r{};
  RecordFile f;
  EXPECT_EQ(RecOpen(f, name, sizeof(Rec)), 0);
  EXPECT_EQ(RecSeek(f, recordNo), 0);
  EXPECT_EQ(RecRead(f, &r), 0);
  EXPECT_EQ(RecClose(f), 0);
  return r;
}
// Write rec at recordNo (the record count when -1: appended).
template <typename Rec>
void WriteRecordAt(const char* name, const Rec& rec, long recordNo = -1) {
  RecordFile f;
  long n = 0;
  ASSERT_EQ(RecOpen(f, name, sizeof(Rec)), 0);
  ASSERT_EQ(RecCount(f, n), 0);
  ASSERT_EQ(RecSeek(f, recordNo < 0 ? n : recordNo), 0);
  ASSERT_EQ(RecWrite(f, &rec), 0);
  ASSERT_EQ(RecClose(f), 0);
}
inline long UserRecordCount() { return RecordCountOf("USERS.QFD", kUserRecordSize); }
inline UserRecord ReadUser(long recordNo) { return ReadRecordAt<UserRecord>("USERS.QFD", recordNo); }
// A text file's lines (CR LF ends), without the last line end.
std::vector<std::string> FileLines(const std::string& name);

class CallerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The state the call-waiting loop hands over.
  void LocalCall();
  void RemoteCall(int speed = 2400);
  // Answers straight from the wire, in place of the caller script, for a
  // hang-up that must land on one exact byte: each step waits until the
  // board has sent its text, then queues its reply; an empty reply drops the
  // carrier the moment that text has left. With dropAfter the carrier also
  // drops the moment that many bytes have left. Keys not yet delivered are
  // lost with the carrier, and no step answers after it. wireSeen is what
  // the caller was sent; wireStepsLeft the steps not reached; onWireByte,
  // when set, runs after each byte is seen. With xoffAtDrop the caller's
  // last byte, just before his carrier goes, is an XOFF (13h): his terminal
  // stopped the board's output and he hung up without an XON.
  void AnswerOnTheWire(std::vector<std::pair<std::string, std::string>> steps, size_t dropAfter = 0,
                       bool xoffAtDrop = false);
  size_t WireStepsLeft() const { return wireSteps_.size() - wireNext_; }
  std::string wireSeen;
  std::function<void()> onWireByte;
  // After a call whose last wire step dropped the carrier: the call is over,
  // every step was reached, and nothing went out after the drop but one
  // modem reset.
  void ExpectDroppedOnce();
  // Append a caller to USERS.QFD as registration does.
  static void AddUser(const UserRecord& user);
  // What the caller received over the line.
  std::string Received() const { return com.wire.Sent(); }
  // Runs fn; the exit code when it ended the program, else -1.
  template <typename Fn>
  static int HaltCode(Fn fn) {
    try {
      fn();
    } catch (const PcHalted& h) {
      return h.code;
    }
    return -1;
  }

  // Switched first, so every device below starts on the virtual clock.
  struct VirtualClock {
    VirtualClock();
  } clock_;
  TempDir dir;
  WaitingConsole con;
  ScriptedComPort com;
  CallerScript caller{com.wire};

 private:
  std::vector<std::pair<std::string, std::string>> wireSteps_;
  size_t wireNext_ = 0;
  bool wireDropped_ = false;
};
