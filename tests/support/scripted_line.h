// A scripted telephone line for tests on the virtual clock: plugs into the
// modem in place of the TCP listener (ModemStart(options, com1, com2,
// error, &line)) and plays one caller.
//
// Either drive it step by step from the test:
//   line.CallNow(); PcRunUntil(...); line.TypeNow("JOHN\r"); line.Seen() ...
// or give it a script that it plays by itself while the board runs:
//   line.Calls().Sees("Your first name?", 30).Types("JOHN\r")
//       .Sees("Password", 10).HangsUp().Do([] { ... checks ... });
// Steps run in order on the virtual clock. Sees waits (up to the given
// virtual seconds) until the caller has been sent the text, looking only
// after what the previous Sees matched. When the script ends, because its
// last step ran or a step failed, the end hook runs once (a whole-board
// test typically throws from it to leave the board's loop).
//
// The caller's keys count only once the modem has answered, as on the TCP
// line. The line has no telnet: bytes are bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/send_stage.h"
#include "modem/phone_line.h"
#include "pc/machine.h"

class ScriptedLine : public PhoneLine, public PcDevice {
 public:
  // ---- Acting now ----
  // A caller dials in (a second one while a caller is on the line is
  // ignored: this line plays one caller at a time).
  void CallNow();
  // The caller sends bytes.
  void TypeNow(std::string_view bytes);
  // The caller hangs up.
  void HangUpNow();

  // ---- Looking ----
  // The caller is on the line (ringing or connected) and has not hung up.
  bool CallerPresent() const override { return present_ && !callerHungUp_; }
  // The modem has answered and neither side has hung up.
  bool Connected() const { return CallerPresent() && answered_; }
  // The modem hung up on the caller (since the last CallNow).
  bool HungUpOn() const { return hungUpOn_; }
  // Everything the caller has been sent since the last CallNow.
  const std::string& Seen() const {
    TakeStaged();
    return seen_;
  }

  // ---- Script ----
  ScriptedLine& Calls();
  ScriptedLine& Sees(std::string text, int withinSeconds = 30);
  ScriptedLine& Types(std::string bytes);
  // Types at a person's pace, one key every gapMs: the board echoes each
  // key before the next arrives (bytes sent in a burst are partly eaten by
  // the echo, as on a real board).
  ScriptedLine& Keys(std::string_view keys, int gapMs = 40);
  ScriptedLine& Waits(int ms);
  ScriptedLine& HangsUp();
  // The modem hangs up on the caller within the time.
  ScriptedLine& IsHungUpOn(int withinSeconds = 30);
  ScriptedLine& Do(std::function<void()> action);
  // Called once when the script ends: ok false when a step failed.
  void OnEnd(std::function<void(bool ok)> hook) { endHook_ = std::move(hook); }
  bool ScriptDone() const { return scriptEnded_; }
  bool ScriptFailed() const { return !failure_.empty(); }
  // What failed, with the tail of what the caller saw.
  const std::string& Failure() const { return failure_; }

  // PhoneLine (the modem's side).
  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  void Answer() override;
  void HangUp() override;
  size_t Readable() const override { return in_.size() - inOff_; }
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override { return false; }
  // Every byte goes as it is while the caller is on the line, so the
  // modem's tests run its window path.
  PhoneLineSendWindow* SendWindow() override { return stage_.Window(); }

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

 private:
  enum class Kind { Call, See, Type, Wait, HangUp, HungUpOn, Do };
  struct Step {
    Kind kind;
    std::string text;
    int64_t us = 0;
    std::function<void()> action;
  };
  ScriptedLine& Add(Step s);
  // The current step is done or has failed (true: go on to the next).
  bool StepDone(const Step& s, int64_t now) const;
  void Fail(const std::string& why);
  void End();
  void Notify();
  // The window's bytes into seen_, before anything looks at it.
  void TakeStaged() const { stage_.TakeInto(seen_); }
  void UpdateWindow();

  mutable SendStage stage_;
  PhoneLineListener* listener_ = nullptr;
  bool present_ = false;
  bool answered_ = false;
  bool callerHungUp_ = false;
  bool hungUpOn_ = false;
  std::string in_;
  size_t inOff_ = 0;
  mutable std::string seen_;
  size_t seenFrom_ = 0;  // where the next Sees looks

  std::vector<Step> steps_;
  size_t next_ = 0;
  int64_t stepStartUs_ = -1;  // -1: the current step has not started
  bool scriptEnded_ = false;
  std::string failure_;
  std::function<void(bool)> endHook_;
};
