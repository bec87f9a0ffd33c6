// The call as the modem sees it: one phase, the moves allowed between
// phases, and the call's deadlines.
//
//   Idle -> Ringing          a caller arrives; RI about 2 s on, 4 s off
//   Ringing -> Idle          he gives up, or nobody answers for a minute
//   Idle, Ringing -> OffHook ATA, or S0 rings: S7 seconds for carrier
//   OffHook -> Handshake     the caller is on the line and picked up
//   Handshake -> Online      the connect time is over: carrier, CONNECT
//   Handshake -> OffHook     the caller left before the carrier: the modem
//                            listens on for one until S7, as it does after an
//                            ATA with nobody calling
//   Online <-> Escaped       "+++" (or &D1's DTR drop), and ATO back
//   any but Idle -> Idle     hang-up: NO CARRIER
//
// A caller who hangs up while the carrier is on leaves his last bytes to be
// delivered first (CallerGone, with its drain deadline).
#pragma once

#include <cstdint>
#include <string>

#include "modem/deadline_set.h"

enum class CallPhase : uint8_t { Idle, Ringing, OffHook, Handshake, Online, Escaped };

const char* CallPhaseName(CallPhase p);

class ModemCall {
 public:
  // The call's timed work, each kPcNever while not pending.
  enum Timer {
    kNoAnswerAt,    // ringing unanswered this long: the caller is let go
    kRingEdge,      // next RI change
    kConnectAt,     // handshake done, carrier comes on
    kAnswerGiveUp,  // off hook with nobody calling: S7
    kGoneDrain,     // the caller hung up: carrier drops by then at the latest
    kEscapeAt,      // "+++" and its guard time after: command mode
    kTimers
  };

  CallPhase Phase() const { return phase_; }
  bool Is(CallPhase p) const { return phase_ == p; }
  // Off hook: answered, and the modem's until it hangs up.
  bool OffHook() const { return phase_ >= CallPhase::OffHook; }
  // The line's caller has been picked up.
  bool PickedUp() const { return phase_ >= CallPhase::Handshake; }
  bool Carrier() const { return phase_ >= CallPhase::Online; }
  bool Ri() const { return ri_; }

  // Whether a call may go from one phase to the other.
  static bool Allows(CallPhase from, CallPhase to);
  // The phase changes. A move the table does not allow is a fault of the
  // modem's own and stops the program (it would leave a caller connected to
  // nothing, or the line held with nobody on it).
  void Enter(CallPhase next);

  const DeadlineSet<kTimers>& Timers() const { return timers_; }
  int64_t At(Timer t) const { return timers_[t]; }
  void Set(Timer t, int64_t us) { timers_.Set(t, us); }

  // Ringing: starts with a ring; each edge after it is due at At(kRingEdge).
  void StartRinging(int64_t now);
  void StopRinging();
  // The RI edge due now; true when a ring begins (RING, one more in S1).
  bool RingEdge(int64_t now);

  // Off hook with a carrier wait of s7 seconds, and picked up.
  void Answer(int64_t now, uint8_t s7);
  void PickUp(int64_t now, int connectTimeMs);
  // The picked-up caller left before the carrier; S7 runs on.
  void LostBeforeCarrier();
  // Carrier: the call's length and the idle limit count from now.
  void Connect(int64_t now);
  // Back on hook.
  void HangUp();

  // The caller hung up with the carrier on: carrier drops once his bytes
  // are delivered, or at At(kGoneDrain), which is set from then until the
  // hang-up and only then.
  bool CallerGone() const { return timers_[kGoneDrain] != kPcNever; }
  void CallerLeft(int64_t now);
  // One of his last bytes reached the port: the drain waits on from now.
  void Drained(int64_t now);

  // The caller was heard (a byte from him, or a door's either way).
  void Heard(int64_t now) { heardUs_ = now; }
  // When a caller silent for limitMin minutes is hung up on; kPcNever with
  // no carrier or no limit.
  int64_t IdleDeadlineUs(int limitMin) const {
    if (!Carrier() || limitMin <= 0) return kPcNever;
    return heardUs_ + int64_t(limitMin) * 60 * 1000000;
  }
  // How long the carrier has been on, as h:mm:ss.
  std::string LengthText(int64_t now) const;

 private:
  CallPhase phase_ = CallPhase::Idle;
  DeadlineSet<kTimers> timers_;
  bool ri_ = false;
  int64_t connectedAtUs_ = 0;
  // Last time the caller was heard; the idle limit counts from it.
  int64_t heardUs_ = 0;
};
