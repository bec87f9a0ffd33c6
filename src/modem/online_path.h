// The modem's data path between the port and the line: the caller's bytes
// and the modem's own (echo, results) towards the port, the port's bytes
// towards the caller, the status lines driven into the port, the escape
// guard, XON/XOFF flow control, and the path lent to a door run.
//
// Towards the port a byte is delivered only while its receive register is
// empty; the caller's data also waits while the board has stopped the flow
// with XOFF (XON resumes), the modem's own echo and results do not. A stop
// that no XON follows within a second ends by itself: the board's driver
// answers its own XOFF within milliseconds, so a longer one is a data byte
// 13h the board sent (a PC glyph in a screen), which must not freeze the
// caller's keys. The caller's data comes no faster than ten bit times of
// the connect speed a byte, always; echo and results too on a paced line.
// XON and XOFF from the port are flow control, never data.
//
// The port's bytes online mostly go into the line's send window (see
// phone_line.h) without a call; the rest, and those while the window is
// shut, through OnlineByte. Both run for every byte the board sends, so
// they are here, inline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/call_state.h"
#include "modem/dte_side.h"
#include "modem/modem_options.h"
#include "modem/phone_line.h"
#include "pc/machine.h"

class OnlinePath {
 public:
  static constexpr uint8_t kXon = 0x11, kXoff = 0x13;

  OnlinePath(PhoneLine* line, const ModemOptions& options)
      : line_(line), pace_(options.pace), connectSpeed_(options.connectSpeed) {}

  // The port the modem is plugged into (nullptr: none); its levels count as
  // not driven yet.
  void Attach(DteSide* dte);
  DteSide* Dte() const { return dte_; }

  // ---- The port's bytes ----

  // b into the send window, true when it went.
  // XON and XOFF (11h, 13h: the only bytes b & FDh turns into 11h) are flow
  // control, never stored.
  bool Store(uint8_t b) {
    PhoneLineSendWindow& w = *send_;
    return w.next < w.end && (b & 0xFD) != kXon && w.Store(b);
  }
  // Open the window while a byte online needs nothing of the modem (the
  // call online, no escape character, the port listened to: mayOpen) and
  // nothing of the path (no door, CTS driven on and current); shut otherwise.
  void UpdateSendWindow(bool mayOpen) {
    send_ = &shut_;
    if (!mayOpen || doorTaken_) return;
    // A byte through the window leaves the line short of its backed-up mark:
    // CTS, on, stays as it is.
    if (inputsStale_ || (lastInputs_ & (kKnown | kCts)) != (kKnown | kCts)) return;
    if (PhoneLineSendWindow* w = line_->SendWindow()) send_ = w;
  }
  // The line's window may have moved: shut until asked again.
  void ShutWindow() { send_ = &shut_; }

  // A data byte from the port online (not XON or XOFF). With an escape
  // character esc (0-127) its guard time is guard fiftieths of a second;
  // "+++" sets the call's kEscapeAt.
  [[gnu::always_inline]] void OnlineByte(uint8_t b, uint8_t esc, uint8_t guard, ModemCall& call) {
    // The guard times matter only with an escape character set (S2 is 128,
    // none, unless the SysOp changes it in command mode, and going online
    // again restarts the guard): no clock read per byte otherwise.
    if (esc <= 127) EscapeGuard(b, esc, guard, call);
    // While a door drives the line the port has no say on it.
    const bool backedUp = doorTaken_ ? line_->WriteBackedUp() : line_->WriteByte(b);
    // Every other level is driven where it changes: a byte can move only
    // CTS, and only as the line crosses its backed-up mark. Online RI is
    // off and DCD on.
    if (inputsStale_ || (lastInputs_ & (kKnown | kCts)) != (backedUp ? kKnown : kKnown | kCts))
      DriveInputs(backedUp, false, true);
  }
  // Going online: the guard starts again from now.
  void ResetEscape(int64_t now, ModemCall& call) {
    escapeCount_ = 0;
    call.Set(ModemCall::kEscapeAt, kPcNever);
    lastTxUs_ = now;
  }
  void EscapeDone() { escapeCount_ = 0; }

  // XON or XOFF from the port.
  void Flow(uint8_t b) {
    xoff_ = b == kXoff;
    if (xoff_) xoffEndsUs_ = PcNowUs() + kXoffHoldUs;
  }
  void ResetFlow() { xoff_ = false; }

  // ---- Status lines ----

  // CTS (on unless the line is backed up), DSR (on), RI and DCD into the
  // port, where they changed.
  void DriveInputs(bool lineBackedUp, bool ri, bool dcd);
  // A level other than CTS may have changed (a profile loaded): the next
  // byte online drives them all.
  void MarkInputsStale() { inputsStale_ = true; }

  // ---- Towards the port ----

  // The modem's own bytes (echo, results), held back at most this many.
  bool OwnRoom() const { return own_.size() - ownOff_ < kMaxOwn; }
  std::string& Own() { return own_; }
  void Echo(uint8_t b) {
    if (OwnRoom()) own_.push_back(char(b));
  }

  // At the start of the modem's timed work: a driver taking the port starts
  // with its flow open.
  void NoteDriver() {
    if (!dte_) return;
    const bool active = dte_->DriverActive();
    if (active && !driverWasActive_) ResetFlow();
    driverWasActive_ = active;
  }
  // Bytes due to the port by now: the modem's own, and the caller's while
  // the call is online and not lent to a door.
  void Deliver(int64_t now, ModemCall& call);

  // When the path next has work, given t, the call's earliest; asked at
  // every device service, so the common answer (online, nothing for the
  // port) takes the fewest tests, and the line is asked once for what the
  // delivery would each ask it.
  int64_t NextEventUs(int64_t t, bool online) const {
    if (!dte_) return t;
    if (dte_->DriverActive() != driverWasActive_) return 0;
    const bool own = ownOff_ < own_.size();
    if (!own && (!online || doorTaken_ || line_->Readable() == 0)) return t;
    int64_t next = t;
    if ((own || !xoff_) && dte_->ReceiverEmpty()) next = std::min(next, (pace_ || !own) ? nextDeliverUs_ : 0);
    if (xoff_) next = std::min(next, xoffEndsUs_);
    return next;
  }

  // ---- Lent to a door ----

  bool DoorTaken() const { return doorTaken_; }
  bool DoorDropped() const { return doorDropped_; }
  void DoorTake(bool carrier) {
    doorTaken_ = true;
    doorDropped_ = !carrier;
  }
  void DoorRelease() {
    doorTaken_ = false;
    doorDropped_ = false;
  }
  // The call ended while lent: the door is told.
  void CallEnded();
  size_t DoorReadable() const { return doorTaken_ && !doorDropped_ ? line_->Readable() : 0; }
  size_t DoorRead(uint8_t* buf, size_t max) { return doorTaken_ && !doorDropped_ ? line_->Read(buf, max) : 0; }
  bool DoorWrite(const uint8_t* data, size_t n);

 private:
  // Levels driven into the port, as one byte, with a bit that says they
  // have been driven at all.
  static constexpr uint8_t kKnown = 0x80, kCts = 0x01, kDsr = 0x02, kRi = 0x04, kDcd = 0x08;
  // Longest stop by an XOFF that no XON follows.
  static constexpr int64_t kXoffHoldUs = 1000000;
  static constexpr size_t kMaxOwn = 1024;

  [[gnu::always_inline]] void EscapeGuard(uint8_t b, uint8_t esc, uint8_t guard, ModemCall& call) {
    const int64_t now = PcNowUs();
    const int64_t guardUs = int64_t(guard) * 20000;
    const bool step = b == esc && escapeCount_ < 3 &&
                      (escapeCount_ == 0 ? now - lastTxUs_ >= guardUs : now - lastTxUs_ < guardUs);
    if (step) {
      if (++escapeCount_ == 3) call.Set(ModemCall::kEscapeAt, now + guardUs);
    } else {
      escapeCount_ = 0;
      call.Set(ModemCall::kEscapeAt, kPcNever);
    }
    lastTxUs_ = now;
  }
  bool TakeByte(bool online, uint8_t& b);
  int64_t ByteTimeUs(bool online) const;

  PhoneLine* line_;
  const bool pace_;
  const int connectSpeed_;
  DteSide* dte_ = nullptr;

  // The line's send window while open, shut_ (never open) otherwise.
  PhoneLineSendWindow shut_;
  PhoneLineSendWindow* send_ = &shut_;

  uint8_t lastInputs_ = 0;  // CTS, DSR, RI, DCD as last driven, 0 before the first time
  bool inputsStale_ = false;
  bool xoff_ = false;              // the board has stopped the flow towards it
  int64_t xoffEndsUs_ = kPcNever;  // ... until then at the latest
  bool driverWasActive_ = false;

  // "+++" with the guard time before and after.
  int escapeCount_ = 0;
  int64_t lastTxUs_ = 0;

  // The modem's own bytes for the port, from ownOff_.
  std::string own_;
  size_t ownOff_ = 0;
  int64_t nextDeliverUs_ = 0;

  // The data path is lent to a door; the call ended since.
  bool doorTaken_ = false;
  bool doorDropped_ = false;
};
