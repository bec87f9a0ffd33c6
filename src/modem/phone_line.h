// The telephone line behind the modem: where calls come from.
//
// A line carries at most one call. A caller arrives (the phone rings), the
// modem answers or he gives up; while the call is up bytes flow both ways
// until either side hangs up. The real line is a TCP listener speaking
// telnet (tcp_line.h); tests plug in a scripted one.
//
// Bytes from the caller are already decoded (no telnet in them); the line
// holds them until the modem takes them, so a modem that is held back by
// the board's flow control holds the caller back in turn.
#pragma once

#include <cstddef>
#include <cstdint>

// What the line tells the modem: something changed, look again. Each call
// comes from the line's own descriptor or timed work, never from inside a
// PhoneLine call; the modem only notes it and looks at the line's state
// from its own work, so it may not call back into the line from here.
class PhoneLineListener {
 public:
  virtual ~PhoneLineListener() = default;
  // A caller arrived, sent bytes, or hung up.
  virtual void LineChanged() = 0;
};

class PhoneLine {
 public:
  virtual ~PhoneLine() = default;
  virtual void SetListener(PhoneLineListener* listener) = 0;
  // A caller is on the line (ringing or connected) and has not hung up.
  // One who hangs up before he is answered leaves the line at once; one
  // who hangs up after it stays on it (not present) until HangUp.
  virtual bool CallerPresent() const = 0;
  // The modem picks up: from now on the caller's bytes count. What he sent
  // before is dropped.
  virtual void Answer() = 0;
  // The modem hangs up (or the call is over after LineCallerGone): output
  // still buffered goes out first, then the caller is disconnected and the
  // line is free for the next call.
  virtual void HangUp() = 0;
  // Caller bytes waiting, and taking them.
  virtual size_t Readable() const = 0;
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
  // Bytes for the caller; buffered, pushed out by the line's Flush.
  virtual void Write(const uint8_t* data, size_t n) = 0;
  // The caller is not taking what is sent: more output would only pile up.
  virtual bool WriteBackedUp() const = 0;
  // One byte for the caller, then WriteBackedUp: the modem's online path,
  // taken for every byte the port sends, in one call.
  virtual bool WriteByte(uint8_t b) {
    Write(&b, 1);
    return WriteBackedUp();
  }
};
