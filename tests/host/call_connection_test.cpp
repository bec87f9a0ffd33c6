// A line's connection: its states and the moves between them, over a real
// socket pair.
#include "host/call_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

namespace {

using S = ConnState;
const S kAll[] = {S::Open, S::PeerGone, S::Broken, S::Closing, S::Draining, S::Closed};

// The connection's end and the peer's.
struct Pair {
  Pair() {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
    conn = std::make_unique<CallConnection>(fds[0], "peer");
  }
  ~Pair() {
    conn.reset();
    if (fds[1] >= 0) close(fds[1]);
  }
  std::string PeerRead() {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, size_t(n));
    peerEof = n == 0;
    return got;
  }
  int fds[2] = {-1, -1};
  bool peerEof = false;
  std::unique_ptr<CallConnection> conn;
};

// Reaches a state the way a line does.
void Reach(CallConnection& c, S s) {
  switch (s) {
    case S::Open: return;
    case S::Draining:
      ASSERT_TRUE(c.Move(S::Closing));
      ASSERT_TRUE(c.Move(S::Draining));
      return;
    default: ASSERT_TRUE(c.Move(s));
  }
}

TEST(CallConnection, EveryMoveIsAllowedOrRefusedAsTheTableSays) {
  const std::map<S, std::set<S>> allowed = {
      {S::Open, {S::PeerGone, S::Broken, S::Closing, S::Closed}},
      {S::PeerGone, {S::Broken, S::Closing, S::Closed}},
      {S::Broken, {S::Closed}},
      {S::Closing, {S::Draining, S::Closed}},
      {S::Draining, {S::Closed}},
      {S::Closed, {}},
  };
  for (S from : kAll) {
    for (S to : kAll) {
      const bool ok = allowed.at(from).count(to) > 0;
      EXPECT_EQ(ConnMayMove(from, to), ok) << ConnStateName(from) << " -> " << ConnStateName(to);
      Pair p;
      Reach(*p.conn, from);
      ASSERT_EQ(p.conn->State(), from);
      EXPECT_EQ(p.conn->Move(to), ok) << ConnStateName(from) << " -> " << ConnStateName(to);
      EXPECT_EQ(p.conn->State(), ok ? to : from) << ConnStateName(from) << " -> " << ConnStateName(to);
    }
  }
}

// What the transport says moves the connection by itself: the peer's FIN
// to PeerGone (output still goes), a failed send to Broken (output dropped).
TEST(CallConnection, ThePeersEndAndABrokenSendMoveIt) {
  Pair p;
  send(p.fds[1], "hi", 2, 0);
  shutdown(p.fds[1], SHUT_WR);
  char buf[16];
  size_t n = 0;
  EXPECT_EQ(p.conn->Receive(buf, sizeof buf, n), CallTransport::Io::Ok);
  EXPECT_EQ(std::string(buf, n), "hi");
  EXPECT_EQ(p.conn->Receive(buf, sizeof buf, n), CallTransport::Io::Ended);
  EXPECT_EQ(p.conn->State(), S::PeerGone);
  p.conn->out = "bye";
  EXPECT_TRUE(p.conn->SendOut(0));
  EXPECT_EQ(p.PeerRead(), "bye");

  Pair q;
  close(q.fds[1]);
  q.fds[1] = -1;
  q.conn->out = std::string(1 << 20, 'x');
  EXPECT_FALSE(q.conn->SendOut(0));
  EXPECT_EQ(q.conn->State(), S::Broken);
  EXPECT_EQ(q.conn->Waiting(), 0u);
  EXPECT_FALSE(q.conn->CanSend());
  // Closing what can send nothing closes it at once.
  q.conn->StartClosing(kConnCloseGraceUs);
  EXPECT_TRUE(q.conn->Closed());
}

// The graceful end: every byte out, then our FIN, then the peer's.
TEST(CallConnection, ClosingSendsAllThenWaitsForThePeersEnd) {
  Pair p;
  p.conn->out = "last words";
  p.conn->body = " and a file";
  p.conn->StartClosing(kConnCloseGraceUs);
  EXPECT_EQ(p.conn->State(), S::Draining);
  EXPECT_EQ(p.PeerRead(), "last words and a file");
  EXPECT_TRUE(p.peerEof);
  send(p.fds[1], "late", 4, 0);  // taken and dropped
  p.conn->ServiceClosing();
  EXPECT_EQ(p.conn->State(), S::Draining);
  shutdown(p.fds[1], SHUT_WR);
  p.conn->ServiceClosing();
  EXPECT_TRUE(p.conn->Closed());
}

}  // namespace
