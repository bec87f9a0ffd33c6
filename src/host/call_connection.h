// One connection of a line (a caller's, a busy caller's, a web request's):
// how its bytes go in and out (a transport), the output waiting for it with
// its limits, its graceful end, its place in the poll, and the one state it
// is in. Every kind of line keeps its connections as these; only what it
// speaks over them (telnet, HTTP and WebSocket, SSH, nothing) is its own.
//
// States and the moves between them (ConnMayMove says which are allowed;
// Move refuses any other):
//
//   Open ----> PeerGone ----> Closing ----> Draining ----> Closed
//    |  \         |  \           |             ^             ^
//    |   `----------------> Broken ------------|-------------'
//    `--------------------------> Closing      (any state but Closed may
//                                               close at once)
//
//   Open      bytes go both ways.
//   PeerGone  the peer has closed his side: nothing more comes from him;
//             output may still go (the modem's last words, a busy text).
//   Broken    nothing can be sent any more (reset, a failed send); what
//             waited is dropped.
//   Closing   our side ends: the last output goes out, within a deadline.
//   Draining  our FIN is sent; what the peer still sends is taken and
//             dropped until his FIN, so the close never resets what he has
//             not read yet.
//   Closed    the transport is closed.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

// The states that may still send come first: CanSend is one compare on
// the per-byte path.
enum class ConnState : uint8_t { Open, PeerGone, Closing, Broken, Draining, Closed };

const char* ConnStateName(ConnState s);
bool ConnMayMove(ConnState from, ConnState to);

// How a connection's bytes move. A plain socket (SocketTransport) is the
// usual one; a line whose library owns the socket (SSH) supplies its own.
class CallTransport {
 public:
  enum class Io : uint8_t {
    Ok,      // n bytes moved (n > 0)
    Again,   // nothing now; poll again
    Ended,   // the peer has closed his side (receiving only)
    Broken,  // the connection is gone both ways
  };
  virtual ~CallTransport() = default;
  // The descriptor to poll, -1 for none.
  virtual int Fd() const = 0;
  virtual Io Receive(char* buf, size_t max, size_t& n) = 0;
  // As much of data as goes now.
  virtual Io Send(const char* data, size_t size, size_t& n) = 0;
  // Our side sends no more (a FIN).
  virtual void EndSending() = 0;
  // Takes and drops what the peer still sends: true once he has closed his
  // side (or it broke).
  virtual bool DrainUntilClosed() = 0;
  virtual void Close() = 0;
  // What a closing connection waits for: its output to go out (POLLOUT)
  // or, all sent, the peer's close (POLLIN). A transport whose output also
  // waits on the peer (SSH's window, whose growth comes as input) says so.
  virtual short ClosingEvents(bool allSent) const { return allSent ? POLLIN : POLLOUT; }
};

// recv() and send() on a non-blocking TCP socket, which it owns.
class SocketTransport : public CallTransport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  ~SocketTransport() override { Close(); }
  int Fd() const override { return fd_; }
  Io Receive(char* buf, size_t max, size_t& n) override;
  Io Send(const char* data, size_t size, size_t& n) override;
  void EndSending() override;
  bool DrainUntilClosed() override;
  void Close() override;

 private:
  int fd_;
};

// Output beyond this is not taken from the board: the caller is not
// reading (the line reports WriteBackedUp, the modem drops CTS).
constexpr size_t kConnOutBackedUp = 256 * 1024;
// Output beyond this is dropped: a writer that ignores the backed-up mark.
constexpr size_t kConnOutMax = 4 * 1024 * 1024;
// A closing connection gets this long to take its last bytes and close.
constexpr int64_t kConnCloseGraceUs = 5000000;

class CallConnection {
 public:
  // peer: "127.0.0.1 port 40312", for the log.
  CallConnection(std::unique_ptr<CallTransport> transport, std::string peer);
  // A plain socket connection.
  CallConnection(int fd, std::string peer);
  ~CallConnection();
  CallConnection(const CallConnection&) = delete;
  CallConnection& operator=(const CallConnection&) = delete;

  ConnState State() const { return state_; }
  // The move, if allowed (ConnMayMove); false, and no change, otherwise.
  bool Move(ConnState to);
  // Output may still be sent.
  bool CanSend() const { return state_ <= ConnState::Closing; }
  bool Closed() const { return state_ == ConnState::Closed; }
  const std::string& Peer() const { return peer_; }
  CallTransport& Transport() { return *transport_; }

  // Output: out, then body (bytes that lie elsewhere, a file), from their
  // offsets on.
  std::string out;
  size_t outOff = 0;
  std::string_view body;
  size_t bodyOff = 0;
  size_t Waiting() const { return out.size() - outOff + body.size() - bodyOff; }
  bool AllSent() const { return outOff == out.size() && bodyOff == body.size(); }
  bool BackedUp() const { return CanSend() && out.size() - outOff >= kConnOutBackedUp; }
  // Sends what waits as far as the transport takes it; the sent front of
  // out is dropped as DropSent does with keepUnder. A connection that
  // broke moves to Broken and its output is dropped: false.
  bool SendOut(size_t keepUnder);
  // Takes what the peer sent, up to max; Ended moves it to PeerGone,
  // Broken to Broken.
  CallTransport::Io Receive(char* buf, size_t max, size_t& n);

  // Our end: the last output within graceUs, then FIN and the peer's FIN.
  // A connection that can send nothing any more closes at once.
  void StartClosing(int64_t graceUs);
  // A closing connection's work when its descriptor is ready: output, FIN,
  // drain; Closed when done.
  void ServiceClosing();
  // Closed now (what the peer still sent is taken first, so the close is a
  // FIN where it can be).
  void CloseNow();
  int64_t DeadlineUs() const { return deadlineUs_; }
  void SetDeadline(int64_t us) { deadlineUs_ = us; }

  // The poll: Collect adds the descriptor with events (none when events is
  // 0 or there is no descriptor), Ready tells what came back for it.
  void Collect(std::vector<pollfd>& fds, short events);
  bool Ready(const std::vector<pollfd>& fds, short& revents) const;

 private:
  std::unique_ptr<CallTransport> transport_;
  std::string peer_;
  ConnState state_ = ConnState::Open;
  int64_t deadlineUs_ = kPcNever;
  size_t pollIndex_ = SIZE_MAX;
};
