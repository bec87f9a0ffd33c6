// The end-to-end tests' telnet caller.
#include "caller.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using Clock = E2eClock;

// Takes a new socket for each try until the board listens or kWaitSeconds have passed. After a
// failure fd_ stays -1, which makes Read() return false and SendWire() send nothing.
Caller::Caller(int port) {
  auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  while (fd_ < 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fd_ = fd;
      // Non-blocking from here on: SendWire() and Read() then get EAGAIN instead of hanging, and
      // do their waiting in poll with a limit.
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
      break;
    }
    close(fd);
    if (MsLeft(deadline) == 0) {
      ADD_FAILURE() << "caller: cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
      break;
    }
    poll(nullptr, 0, 100);  // the listener is not up yet
  }
}

Caller::~Caller() { Close(); }

void Caller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Data goes through Escape() because byte 0xFF starts a command in telnet. Answers to the modem's
// offers are commands already, so Read() hands them to SendWire() as they are.
void Caller::Send(std::string_view bytes) { SendWire(TelnetClient::Escape(bytes)); }

void Caller::SendWire(const std::string& wire) {
  size_t done = 0;
  while (done < wire.size() && fd_ >= 0) {
    ssize_t n = send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Caller::Read(int ms) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  // Waits 100 ms at most, whatever the caller asked for; a timeout is no end of the connection and
  // returns true.
  if (poll(&p, 1, std::min(ms, 100)) <= 0) return true;
  unsigned char buf[8192];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n > 0) {
    std::string replies;
    telnet_.Take(buf, size_t(n), seen_, replies);
    if (!replies.empty()) SendWire(replies);
    return true;
  }
  // Any error but these two, such as a reset, counts as a hang-up, just like an orderly end.
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    eof_ = true;
    return false;
  }
  return true;
}

bool Caller::WaitClosed(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (MsLeft(deadline) > 0)
    if (!Pump(MsLeft(deadline))) return true;
  Fail("the board did not hang up");
  return false;
}
