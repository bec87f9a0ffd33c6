// The call's phases: which moves are allowed, and what the deadlines do on
// the way through a call.
#include "modem/call_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Tries all 36 ordered pairs of phases. The 13 listed must be allowed and the other 23 refused,
// among them a move from a phase to itself.
TEST(ModemCall, OnlyTheTablesMovesAreAllowed) {
  using P = CallPhase;
  const P all[] = {P::Idle, P::Ringing, P::OffHook, P::Handshake, P::Online, P::Escaped};
  const std::string allowed[] = {
      "idle>ringing", "idle>off hook", "ringing>idle", "ringing>off hook", "off hook>idle", "off hook>handshake",
      "handshake>idle", "handshake>off hook", "handshake>online", "online>idle", "online>escaped", "escaped>idle", "escaped>online",
  };
  for (P from : all) {
    for (P to : all) {
      // The pairs are matched as text, so the list has to spell each phase just as CallPhaseName
      // does.
      const std::string move = std::string(CallPhaseName(from)) + ">" + CallPhaseName(to);
      const bool listed = std::find(std::begin(allowed), std::end(allowed), move) != std::end(allowed);
      EXPECT_EQ(ModemCall::Allows(from, to), listed) << move;
    }
  }
}

TEST(ModemCallDeathTest, AMoveOutsideTheTableStopsTheProgram) {
  ModemCall call;
  // The death test runs its statement in a child process, so this call is still idle when
  // StartRinging follows.
  EXPECT_DEATH(call.Enter(CallPhase::Online), "a call idle cannot become online");
  call.StartRinging(0);
  EXPECT_DEATH(call.Enter(CallPhase::Handshake), "a call ringing cannot become handshake");
}

TEST(ModemCall, DeadlinesFollowTheCall) {
  ModemCall call;
  call.StartRinging(0);
  EXPECT_EQ(call.At(ModemCall::kNoAnswerAt), 60000000);
  EXPECT_TRUE(call.RingEdge(0));  // RI on: a ring
  EXPECT_TRUE(call.Ri());
  EXPECT_EQ(call.At(ModemCall::kRingEdge), 2000000);
  EXPECT_FALSE(call.RingEdge(2000000));
  // RI goes off at 2 s and stays off for 4 s, so the next edge is due at 6 s.
  EXPECT_EQ(call.At(ModemCall::kRingEdge), 6000000);

  call.Answer(7000000, 0);  // S7=0 waits a second all the same
  EXPECT_EQ(call.Phase(), CallPhase::OffHook);
  EXPECT_FALSE(call.Ri());
  EXPECT_EQ(call.At(ModemCall::kRingEdge), kPcNever);
  EXPECT_EQ(call.At(ModemCall::kNoAnswerAt), kPcNever);
  EXPECT_EQ(call.At(ModemCall::kAnswerGiveUp), 8000000);
  call.PickUp(7000000, 1500);
  // The handshake would end at 7 s + 1500 ms = 8.5 s, so the give-up at 8 s stays the earliest.
  EXPECT_EQ(call.Timers().Earliest(), 8000000);
  EXPECT_EQ(call.At(ModemCall::kConnectAt), 8500000);

  call.Connect(8500000);
  EXPECT_TRUE(call.Carrier());
  EXPECT_EQ(call.Timers().Earliest(), kPcNever);
  // The idle limit is counted from the connection until a byte is heard. It is not among the
  // timers, whose earliest is kPcNever here.
  EXPECT_EQ(call.IdleDeadlineUs(15), 8500000 + 15 * 60000000LL);
  EXPECT_EQ(call.IdleDeadlineUs(0), kPcNever);
  call.Heard(9000000);
  EXPECT_EQ(call.IdleDeadlineUs(1), 69000000);

  call.CallerLeft(10000000);
  EXPECT_TRUE(call.CallerGone());
  call.Drained(12000000);
  // Ten seconds from the Drained call at 12 s, not from the caller's leaving at 10 s.
  EXPECT_EQ(call.At(ModemCall::kGoneDrain), 22000000);
  // 3723 s after the connection is 1 h, 2 min and 3 s.
  EXPECT_EQ(call.LengthText(8500000 + 3723000000LL), "1:02:03");

  call.HangUp();
  EXPECT_EQ(call.Phase(), CallPhase::Idle);
  EXPECT_FALSE(call.CallerGone());
  EXPECT_EQ(call.Timers().Earliest(), kPcNever);
  EXPECT_EQ(call.IdleDeadlineUs(15), kPcNever);
}

}  // namespace
