// The scripted telephone line: one caller, played on the virtual clock.
#include "support/scripted_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Bytes as a test message shows them: printable as is, the rest escaped.
std::string Printable(std::string_view s) {
  // A backslash is escaped too, as \x5c, so a real one in the data cannot be taken for the start
  // of an escape.
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 32 && c < 127 && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// ---- Acting now -----------------------------------------------------------

void ScriptedLine::CallNow() {
  if (CallerPresent()) return;
  // Bytes still staged belong to the call before; taken now, they are wiped with seen_ below and
  // cannot turn up in the new call.
  TakeStaged();
  present_ = true;
  answered_ = false;
  callerHungUp_ = false;
  hungUpOn_ = false;
  in_.clear();
  inOff_ = 0;
  seen_.clear();
  seenFrom_ = 0;
  UpdateWindow();
  Notify();
}

void ScriptedLine::TypeNow(std::string_view bytes) {
  if (!Connected()) return;  // keys before the answer go nowhere
  in_.append(bytes);
  Notify();
}

void ScriptedLine::HangUpNow() {
  if (!CallerPresent()) return;
  TakeStaged();
  callerHungUp_ = true;
  // Unanswered, he leaves the line at once; answered, the modem lets go.
  if (!answered_) present_ = false;
  UpdateWindow();
  Notify();
}

// ---- The modem's side -------------------------------------------------------

void ScriptedLine::Answer() {
  if (!present_) return;
  answered_ = true;
  in_.clear();
  inOff_ = 0;
}

void ScriptedLine::HangUp() {
  if (!present_) return;
  TakeStaged();
  // Counts as the modem's doing only if the caller had not hung up first; otherwise this just
  // finishes his own hang-up.
  if (!callerHungUp_) hungUpOn_ = true;
  present_ = false;
  answered_ = false;
  in_.clear();
  inOff_ = 0;
  UpdateWindow();
}

size_t ScriptedLine::Read(uint8_t* buf, size_t max) {
  // Reading moves an offset instead of erasing: with 5 bytes waiting and max 3, the first call
  // gives 3 and leaves inOff_ at 3, the second gives 2 and empties the buffer.
  size_t n = std::min(max, in_.size() - inOff_);
  std::copy(in_.begin() + long(inOff_), in_.begin() + long(inOff_ + n), buf);
  inOff_ += n;
  if (inOff_ == in_.size()) {
    in_.clear();
    inOff_ = 0;
  }
  return n;
}

void ScriptedLine::Write(const uint8_t* data, size_t n) {
  // Staged bytes were sent before these, so they must reach seen_ first to keep the order.
  TakeStaged();
  if (CallerPresent()) seen_.append(reinterpret_cast<const char*>(data), n);
  UpdateWindow();
}

// Every byte as it is; a full stage sends a byte through WriteByte, which
// opens it again.
void ScriptedLine::UpdateWindow() {
  static const struct Codes {
    PhoneLineByteCode code[256];
    Codes() {
      // Each byte maps to a sequence of length 1 holding itself; the table is built once, on first
      // use.
      for (int b = 0; b < 256; ++b) code[b] = {{uint8_t(b), 0, 0}, 1};
    }
  } kAsIs;
  TakeStaged();
  if (CallerPresent()) {
    stage_.Open(SIZE_MAX, kAsIs.code);
  } else {
    stage_.Shut();
  }
}

void ScriptedLine::Notify() {
  // Called for what the caller does: dialling, typing, hanging up. The modem's own calls, such as
  // HangUp, do not report back to it.
  if (listener_) listener_->LineChanged();
}

// ---- Script -------------------------------------------------------------------

ScriptedLine& ScriptedLine::Add(Step s) {
  steps_.push_back(std::move(s));
  // A script that ran to its end goes on with the new step, and the end hook runs again after it.
  scriptEnded_ = false;
  return *this;
}

ScriptedLine& ScriptedLine::Calls() { return Add({Kind::Call, {}, 0, {}}); }
ScriptedLine& ScriptedLine::Sees(std::string text, int withinSeconds) {
  return Add({Kind::See, std::move(text), int64_t(withinSeconds) * 1000000, {}});
}
ScriptedLine& ScriptedLine::Types(std::string bytes) { return Add({Kind::Type, std::move(bytes), 0, {}}); }
ScriptedLine& ScriptedLine::Keys(std::string_view keys, int gapMs) {
  // Each key becomes two steps, so "Y\r" adds four and takes 80 ms at the default gap; the last
  // key is followed by a wait as well.
  for (char k : keys) Types(std::string(1, k)).Waits(gapMs);
  return *this;
}

ScriptedLine& ScriptedLine::Waits(int ms) { return Add({Kind::Wait, {}, int64_t(ms) * 1000, {}}); }
ScriptedLine& ScriptedLine::HangsUp() { return Add({Kind::HangUp, {}, 0, {}}); }
ScriptedLine& ScriptedLine::IsHungUpOn(int withinSeconds) {
  return Add({Kind::HungUpOn, {}, int64_t(withinSeconds) * 1000000, {}});
}
ScriptedLine& ScriptedLine::Do(std::function<void()> action) {
  return Add({Kind::Do, {}, 0, std::move(action)});
}

bool ScriptedLine::StepDone(const Step& s, int64_t now) const {
  switch (s.kind) {
    case Kind::See:
      return Seen().find(s.text, seenFrom_) != std::string::npos;
    case Kind::Wait:
      return now >= stepStartUs_ + s.us;
    case Kind::HungUpOn:
      return hungUpOn_;
    default:
      // The other kinds do their work when they start, so they are done as soon as they have
      // begun.
      return true;
  }
}

int64_t ScriptedLine::NextEventUs() const {
  if (scriptEnded_ || steps_.empty()) return kPcNever;
  // Time 0 is already past, so Advance is due at once.
  if (next_ >= steps_.size() || stepStartUs_ < 0) return 0;  // the end, or a step to start
  const Step& s = steps_[next_];
  // A wait is left out because the 0 passed here is no real time; its end is worked out below.
  if (s.kind != Kind::Wait && StepDone(s, 0)) return 0;
  // A Sees of 30 seconds started at 5,000,000 gives 35,000,000, the moment Advance must run to
  // report the failure.
  return stepStartUs_ + s.us;  // a wait's end, or the deadline of what is awaited
}

void ScriptedLine::Advance(int64_t now) {
  while (!scriptEnded_ && next_ < steps_.size()) {
    const Step& s = steps_[next_];
    if (stepStartUs_ < 0) {
      // Marks the step as started, so later calls that find it still waiting do not repeat its
      // action.
      stepStartUs_ = now;
      switch (s.kind) {
        case Kind::Call: CallNow(); break;
        case Kind::Type:
          if (!Connected()) {
            Fail("the caller cannot type \"" + Printable(s.text) + "\": not connected");
            return;
          }
          TypeNow(s.text);
          break;
        case Kind::HangUp: HangUpNow(); break;
        case Kind::Do: s.action(); break;
        default: break;
      }
      if (scriptEnded_) return;  // the action ended the script
    }
    if (!StepDone(s, now)) {
      // Only See and HungUpOn can time out here, as a Wait at this time is already done. StepDone
      // is asked first, so text that is there by the deadline still counts.
      if (now >= stepStartUs_ + s.us) {
        if (s.kind == Kind::See) {
          // What came first after the last match tells most; the tail
          // shows where the board is now.
          std::string_view after = std::string_view(Seen()).substr(seenFrom_);
          std::string saw = after.size() <= 800
                                ? Printable(after)
                                : Printable(after.substr(0, 400)) + "\" ... \"" + Printable(after.substr(after.size() - 400));
          Fail("the caller did not see \"" + Printable(s.text) + "\" within " + std::to_string(s.us / 1000000) +
               " s; he saw: \"" + saw + "\"");
        } else {
          Fail("the modem did not hang up within " + std::to_string(s.us / 1000000) + " s");
        }
      }
      return;
    }
    // Moves past the match, so Sees("Newspaper?") followed by Sees(": ") finds a colon after that
    // word, not an earlier one.
    if (s.kind == Kind::See) seenFrom_ = Seen().find(s.text, seenFrom_) + s.text.size();
    ++next_;
    stepStartUs_ = -1;
  }
  // An empty script never ends, so a line driven by hand does not fire the hook.
  if (!scriptEnded_ && next_ >= steps_.size() && !steps_.empty()) End();
}

void ScriptedLine::Fail(const std::string& why) {
  // next_ counts from 0, the message from 1.
  failure_ = "step " + std::to_string(next_ + 1) + ": " + why;
  End();
}

void ScriptedLine::End() {
  // Set before the hook, which may throw: the script then stays ended and Advance does nothing
  // more.
  scriptEnded_ = true;
  if (endHook_) endHook_(failure_.empty());
}
