// The socket work the line's listeners share (telnet and web): the
// listening socket, a call's socket options, sending from a buffer, and the
// graceful end of a connection.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

// What a caller hears when the line is taken.
constexpr char kLineBusyText[] = "The line is busy. Please call again later.\r\n";

// A listening socket in the machine's poll loop.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listen on "HOST:PORT" ("[v6]:PORT"; port 0 picks one). False with a
  // message when the address is bad or taken.
  bool Listen(const std::string& hostPort, std::string& error);
  uint16_t LocalPort() const { return localPort_; }
  // Watch the socket, unless accepting is paused.
  void CollectFds(std::vector<pollfd>& fds);
  // A connection is waiting.
  bool Ready(const std::vector<pollfd>& fds) const;
  // The next waiting connection, non-blocking, and its peer as
  // "127.0.0.1 port 40312" or "[::1] port 40312" (for the caller log); -1
  // when none is waiting. Out of descriptors, accepting pauses a moment.
  int Accept(std::string& peer);
  // The end of a pause.
  int64_t NextEventUs() const { return pausedUntilUs_ > 0 ? pausedUntilUs_ : kPcNever; }
  void Advance(int64_t nowUs);

 private:
  int fd_ = -1;
  uint16_t localPort_ = 0;
  size_t pollIndex_ = SIZE_MAX;
  int64_t pausedUntilUs_ = 0;
};

// The poll result of the descriptor collected at index, if anything came.
bool PollReady(const std::vector<pollfd>& fds, size_t index, int fd, short& revents);
// A call's socket: no delay, and keepalive that finds a peer who vanished
// without closing within about a minute.
void SetCallSocketOptions(int fd);
// Sends what is left of buf from off on, as far as the socket takes it;
// off moves on. False when the connection is broken.
bool SendPending(int fd, const char* buf, size_t size, size_t& off);
// Takes and drops what the peer still sends; true once it has closed its
// side (or the connection broke), so closing ours is a clean FIN: closing
// with unread data would reset the connection and could destroy what the
// peer has not read yet.
bool DrainUntilClosed(int fd);
// The graceful end once all is sent: our FIN (once; shutDown remembers it),
// then DrainUntilClosed. True when the socket may be closed.
bool FinishAfterSent(int fd, bool& shutDown);
// Drops the sent front of buf: all of it once off reaches its end, else
// once more than keepUnder bytes and over half of it are sent, so a socket
// that keeps up never has the rest moved.
void DropSent(std::string& buf, size_t& off, size_t keepUnder);
// The local address of a connected socket, as text ("192.0.2.1", "::1").
std::string LocalAddress(int fd);
// The address of an Accept peer text: "127.0.0.1 port 40312" -> "127.0.0.1".
std::string PeerAddress(const std::string& peer);
// Closes fd if open and marks it closed (-1).
void CloseSocket(int& fd);
