// The room a line lends the modem's online path for the port's bytes
// (PhoneLineSendWindow): what the modem stores waits here until the line
// takes it into its own buffer, first thing wherever that buffer is
// touched, so it keeps its order with everything else written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/line_charset.h"
#include "modem/phone_line.h"

class SendStage {
 public:
  SendStage() = default;
  SendStage(const SendStage&) = delete;  // the window points into the stage
  SendStage& operator=(const SendStage&) = delete;

  PhoneLineSendWindow* Window() { return &window_; }
  // The line's own byte through its room, as the modem's would go: false
  // when it must take the long way.
  bool Store(uint8_t b) { return window_.Store(b); }
  // Bytes stored and not yet taken.
  size_t Staged() const { return size_t(window_.next - buf_); }
  // What was stored, appended to out; the room left shrinks by as much.
  void TakeInto(std::string& out) {
    if (window_.next != buf_) TakeBytes(out);
  }
  // The line wrote n bytes of its own into the buffer the room is for
  // (nothing staged). A room still open (the modem not using it) is kept
  // within its bound, which costs less than working it out again; false
  // when it is full or shut, for the line to open it again.
  bool Follow(size_t n) {
    if (window_.end <= window_.next) return false;
    Shrink(n);
    return true;
  }
  // Room for at most `room` bytes coded by `codes`, with nothing staged
  // (taken first); below one code's four bytes the window stays shut.
  void Open(size_t room, const PhoneLineByteCode* codes);
  void Shut() { window_.next = window_.end = buf_; }

 private:
  void TakeBytes(std::string& out);
  void Shrink(size_t n) {
    const size_t left = size_t(window_.end - buf_);
    window_.end = buf_ + (left > n ? left - n : 0);
  }

  uint8_t buf_[4096];
  PhoneLineSendWindow window_{buf_, buf_, nullptr};
};

// Every byte's code as a line writes it for a call in this character set:
// the PC's bytes as they are, on telnet with its IAC (FFh) doubled, or the
// UTF-8 glyphs (which hold no FFh, so they need no doubling).
const PhoneLineByteCode* SendCodes(LineCharset cs, bool telnet = true);
