// The raw caller's socket.
#include "raw_caller.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

RawCaller::RawCaller(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "raw caller: cannot connect";
}

RawCaller::~RawCaller() { Close(); }

// The -1 lets the destructor follow an explicit Close without closing a descriptor number that has
// since been reused.
void RawCaller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void RawCaller::Send(std::string_view bytes) {
  if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) ADD_FAILURE() << "raw send";
}

bool RawCaller::Read(int ms) {
  pollfd p{fd_, POLLIN, 0};
  // Waits 100 ms at most: with ms at 5000 a silent line still returns true after 100. False means
  // the other side closed or recv failed; fd_ then stays open until Close.
  if (poll(&p, 1, std::min(ms, 100)) <= 0) return true;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  seen_.append(buf, size_t(n));
  return true;
}
