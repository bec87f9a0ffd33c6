// A line's connection: its states, its transport, its output and its end.
#include "host/call_connection.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/tcp_socket.h"

const char* ConnStateName(ConnState s) {
  switch (s) {
    case ConnState::Open: return "open";
    case ConnState::PeerGone: return "peer gone";
    case ConnState::Broken: return "broken";
    case ConnState::Closing: return "closing";
    case ConnState::Draining: return "draining";
    case ConnState::Closed: return "closed";
  }
  return "?";
}

// No state may move to itself, so asking twice for the same move gets false the second time and
// its side effects in Move run only once.
bool ConnMayMove(ConnState from, ConnState to) {
  using S = ConnState;
  switch (from) {
    case S::Open: return to == S::PeerGone || to == S::Broken || to == S::Closing || to == S::Closed;
    case S::PeerGone: return to == S::Broken || to == S::Closing || to == S::Closed;
    case S::Broken: return to == S::Closed;
    case S::Closing: return to == S::Draining || to == S::Closed;
    case S::Draining: return to == S::Closed;
    case S::Closed: return false;
  }
  return false;
}

// ---- The socket ------------------------------------------------------------

CallTransport::Io SocketTransport::Receive(char* buf, size_t max, size_t& n) {
  n = 0;
  ssize_t got = recv(fd_, buf, max, 0);
  if (got > 0) {
    n = size_t(got);
    return Io::Ok;
  }
  // A max of 0 would also make recv return 0 and pass for the peer's end, so callers must offer
  // room for at least one byte.
  if (got == 0) return Io::Ended;
  return errno == EAGAIN || errno == EINTR ? Io::Again : Io::Broken;
}

CallTransport::Io SocketTransport::Send(const char* data, size_t size, size_t& n) {
  n = 0;
  if (!SendPending(fd_, data, size, n)) return Io::Broken;
  return n ? Io::Ok : Io::Again;
}

void SocketTransport::EndSending() { shutdown(fd_, SHUT_WR); }

// The leading :: reaches the free function of the same name; unqualified, the name would find this
// method instead.
bool SocketTransport::DrainUntilClosed() { return ::DrainUntilClosed(fd_); }

void SocketTransport::Close() { CloseSocket(fd_); }

// ---- The connection ----------------------------------------------------------

CallConnection::CallConnection(std::unique_ptr<CallTransport> transport, std::string peer)
    : transport_(std::move(transport)), peer_(std::move(peer)) {}

CallConnection::CallConnection(int fd, std::string peer)
    : CallConnection(std::make_unique<SocketTransport>(fd), std::move(peer)) {}

CallConnection::~CallConnection() {
  if (state_ != ConnState::Closed) transport_->Close();
}

bool CallConnection::Move(ConnState to) {
  if (!ConnMayMove(state_, to)) return false;
  state_ = to;
  // Clearing both parts makes Waiting() 0 and AllSent() true, and lets go of body, which only
  // points at bytes owned elsewhere.
  if (to == ConnState::Broken) {
    out.clear();
    outOff = 0;
    body = {};
    bodyOff = 0;
  }
  if (to == ConnState::Closed) transport_->Close();
  return true;
}

// body starts only once out has gone completely. With 100 bytes in out and 60 taken, outOff is 60
// and body is left alone until the other 40 are sent. True means the connection still holds, even
// if nothing could be sent just now.
bool CallConnection::SendOut(size_t keepUnder) {
  if (!CanSend()) return false;
  bool ok = true;
  size_t n = 0;
  if (outOff < out.size()) {
    ok = transport_->Send(out.data() + outOff, out.size() - outOff, n) != CallTransport::Io::Broken;
    outOff += n;
  }
  if (ok && outOff == out.size() && bodyOff < body.size()) {
    ok = transport_->Send(body.data() + bodyOff, body.size() - bodyOff, n) != CallTransport::Io::Broken;
    bodyOff += n;
  }
  if (!ok) {
    // Closing has no move to Broken; Move would refuse it and leave the connection waiting to
    // send, so a failed send closes it outright.
    if (state_ == ConnState::Closing) {
      CloseNow();
    } else {
      Move(ConnState::Broken);
    }
    return false;
  }
  DropSent(out, outOff, keepUnder);
  return true;
}

CallTransport::Io CallConnection::Receive(char* buf, size_t max, size_t& n) {
  n = 0;
  CallTransport::Io io = transport_->Receive(buf, max, n);
  // While Closing this move is refused, so the peer ending his side does not cut off our last
  // output.
  if (io == CallTransport::Io::Ended) Move(ConnState::PeerGone);
  if (io == CallTransport::Io::Broken) Move(ConnState::Broken);
  return io;
}

void CallConnection::StartClosing(int64_t graceUs) {
  deadlineUs_ = PcNowUs() + graceUs;
  // The move is also refused when the connection is already Closing or Draining, so a second call
  // ends the grace early. The deadline is only recorded: whoever owns the connection must compare
  // DeadlineUs() with the clock.
  if (!Move(ConnState::Closing)) {
    CloseNow();
    return;
  }
  ServiceClosing();
}

void CallConnection::ServiceClosing() {
  if (state_ == ConnState::Closing) {
    // A false SendOut has already closed the connection here. The FIN must wait for AllSent(),
    // since nothing can be sent after it.
    if (!SendOut(0) || !AllSent()) return;
    transport_->EndSending();
    Move(ConnState::Draining);
  }
  // Reached in the same call that sent the FIN, so a peer who has already closed needs no further
  // poll.
  if (state_ == ConnState::Draining && transport_->DrainUntilClosed()) Move(ConnState::Closed);
}

void CallConnection::CloseNow() {
  if (state_ == ConnState::Closed) return;
  if (state_ != ConnState::Broken) transport_->DrainUntilClosed();
  Move(ConnState::Closed);  // the one move every other state has
}

void CallConnection::Collect(std::vector<pollfd>& fds, short events) {
  // An index from an earlier round would point at some other entry of the new list.
  pollIndex_ = SIZE_MAX;
  int fd = transport_->Fd();
  if (!events || fd < 0 || state_ == ConnState::Closed) return;
  pollIndex_ = fds.size();
  fds.push_back(pollfd{fd, events, 0});
}

bool CallConnection::Ready(const std::vector<pollfd>& fds, short& revents) const {
  return PollReady(fds, pollIndex_, transport_->Fd(), revents);
}
