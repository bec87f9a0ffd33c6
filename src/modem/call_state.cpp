// The call's phases, their checked moves and deadlines.
#include "modem/call_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t kRingOnUs = 2000000;
constexpr int64_t kRingOffUs = 4000000;
// A caller nobody answers gives up after this long, as his modem would.
constexpr int64_t kNoAnswerUs = 60000000;
// A caller who hung up: how long his last bytes may wait for the board
// (from the last one it took).
constexpr int64_t kGoneDrainUs = 10000000;

constexpr unsigned Bit(CallPhase p) { return 1u << unsigned(p); }

// For each phase, the phases it may become.
constexpr unsigned kMoves[] = {
    /* Idle */ Bit(CallPhase::Ringing) | Bit(CallPhase::OffHook),
    /* Ringing */ Bit(CallPhase::Idle) | Bit(CallPhase::OffHook),
    /* OffHook */ Bit(CallPhase::Idle) | Bit(CallPhase::Handshake),
    /* Handshake */ Bit(CallPhase::Idle) | Bit(CallPhase::OffHook) | Bit(CallPhase::Online),
    /* Online */ Bit(CallPhase::Idle) | Bit(CallPhase::Escaped),
    /* Escaped */ Bit(CallPhase::Idle) | Bit(CallPhase::Online),
};

}  // namespace

const char* CallPhaseName(CallPhase p) {
  switch (p) {
    case CallPhase::Idle: return "idle";
    case CallPhase::Ringing: return "ringing";
    case CallPhase::OffHook: return "off hook";
    case CallPhase::Handshake: return "handshake";
    case CallPhase::Online: return "online";
    case CallPhase::Escaped: return "escaped";
  }
  return "?";
}

bool ModemCall::Allows(CallPhase from, CallPhase to) { return kMoves[unsigned(from)] & Bit(to); }

void ModemCall::Enter(CallPhase next) {
  if (!Allows(phase_, next)) {
    std::fprintf(stderr, "modem: a call %s cannot become %s\n", CallPhaseName(phase_), CallPhaseName(next));
    std::abort();
  }
  phase_ = next;
}

void ModemCall::StartRinging(int64_t now) {
  Enter(CallPhase::Ringing);
  timers_.Set(kNoAnswerAt, now + kNoAnswerUs);
  ri_ = false;
}

void ModemCall::StopRinging() {
  timers_.Set(kNoAnswerAt, kPcNever);
  timers_.Set(kRingEdge, kPcNever);
  ri_ = false;
}

bool ModemCall::RingEdge(int64_t now) {
  ri_ = !ri_;
  timers_.Set(kRingEdge, now + (ri_ ? kRingOnUs : kRingOffUs));
  return ri_;
}

void ModemCall::Answer(int64_t now, uint8_t s7) {
  StopRinging();
  Enter(CallPhase::OffHook);
  // S7: carrier within this many seconds of going off hook, or NO CARRIER,
  // whether the caller is on the line yet or not.
  timers_.Set(kAnswerGiveUp, now + int64_t(std::max<uint8_t>(s7, 1)) * 1000000);
  timers_.Set(kConnectAt, kPcNever);
}

void ModemCall::PickUp(int64_t now, int connectTimeMs) {
  Enter(CallPhase::Handshake);
  timers_.Set(kConnectAt, now + int64_t(connectTimeMs) * 1000);
}

void ModemCall::LostBeforeCarrier() {
  Enter(CallPhase::OffHook);
  timers_.Set(kConnectAt, kPcNever);
}

void ModemCall::Connect(int64_t now) {
  Enter(CallPhase::Online);
  timers_.Set(kConnectAt, kPcNever);
  timers_.Set(kAnswerGiveUp, kPcNever);
  heardUs_ = now;
  connectedAtUs_ = now;
}

void ModemCall::HangUp() {
  Enter(CallPhase::Idle);
  timers_.Set(kGoneDrain, kPcNever);
  timers_.Set(kConnectAt, kPcNever);
  timers_.Set(kAnswerGiveUp, kPcNever);
  timers_.Set(kEscapeAt, kPcNever);
}

void ModemCall::CallerLeft(int64_t now) {
  timers_.Set(kGoneDrain, now + kGoneDrainUs);
}

void ModemCall::Drained(int64_t now) { timers_.Set(kGoneDrain, now + kGoneDrainUs); }

std::string ModemCall::LengthText(int64_t now) const {
  const int64_t seconds = (now - connectedAtUs_) / 1000000;
  char length[32];
  std::snprintf(length, sizeof length, "%lld:%02lld:%02lld", (long long)(seconds / 3600),
                (long long)(seconds / 60 % 60), (long long)(seconds % 60));
  return length;
}
