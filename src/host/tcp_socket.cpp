// Socket work shared by the line's listeners.
#include "host/tcp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Splits at the last colon, so the colons inside a bracketed IPv6 address stay with the host:
// "[::1]:2323" gives "::1" and "2323". ":2323" gives an empty host, which Listen turns into a null
// one.
bool SplitHostPort(const std::string& hostPort, std::string& host, std::string& port) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  host = hostPort.substr(0, colon);
  port = hostPort.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // At most five digits get past this check, so stoi can neither throw nor overflow; 99999 is the
  // largest it sees, and the range check below refuses that. Port 0 passes.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoi(port) <= 65535;
}

// "127.0.0.1 port 40312", "[::1] port 40312".
std::string PeerText(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (a.ss_family == AF_INET) {
    auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
    return std::string(host) + " port " + std::to_string(port);
  }
  if (a.ss_family == AF_INET6) {
    auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  return "[" + std::string(host) + "] port " + std::to_string(port);
}

// How long the listener stays out of the poll set after an accept that ran out of descriptors or
// memory: a tenth of a second.
constexpr int64_t kAcceptPauseUs = 100000;

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

bool TcpListener::Listen(const std::string& hostPort, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(hostPort, host, port)) {
    error = "bad listen address " + hostPort + " (want HOST:PORT)";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host this yields the wildcard address; with a host given it has no effect.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + hostPort + ": " + gai_strerror(rc);
    return false;
  }
  std::string lastError = "no address";
  int listenFd = -1;
  // The first address that can be bound and listened on wins, and the rest are not tried. If none
  // works, the error reported is that of the last one tried.
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The system's longest queue: callers of a burst beyond a short one
    // would sit connected to nobody, unanswered, until they typed.
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      lastError = std::strerror(errno);
      close(fd);
      continue;
    }
    // The port is read back from the socket because a request for port 0 lets the system pick one.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    localPort_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd = fd;
    break;
  }
  freeaddrinfo(list);
  if (listenFd < 0) {
    error = "cannot listen on " + hostPort + ": " + lastError;
    return false;
  }
  fd_ = listenFd;
  return true;
}

void TcpListener::CollectFds(std::vector<pollfd>& fds) {
  // No entry has this index, so PollReady answers false for a listener that was left out of this
  // round.
  pollIndex_ = SIZE_MAX;
  if (fd_ < 0 || PcNowUs() < pausedUntilUs_) return;
  pollIndex_ = fds.size();
  fds.push_back(pollfd{fd_, POLLIN, 0});
}

bool TcpListener::Ready(const std::vector<pollfd>& fds) const {
  short revents;
  return PollReady(fds, pollIndex_, fd_, revents);
}

void TcpListener::Advance(int64_t nowUs) {
  if (pausedUntilUs_ > 0 && nowUs >= pausedUntilUs_) pausedUntilUs_ = 0;
}

int TcpListener::Accept(std::string& peer) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // The refused connection stays in the queue and keeps the listener readable, so polling on
    // would wake the loop again at once without end. Other failures, such as an empty queue, cause
    // no pause.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      pausedUntilUs_ = PcNowUs() + kAcceptPauseUs;
    return -1;
  }
  peer = PeerText(a);
  return fd;
}

bool PollReady(const std::vector<pollfd>& fds, size_t index, int fd, short& revents) {
  // The descriptor is compared as well as the index, so an index kept from another round does not
  // pick up some other socket's events. revents is written only when the result is true.
  if (index >= fds.size() || fds[index].fd != fd || !fds[index].revents) return false;
  revents = fds[index].revents;
  return true;
}

void SetCallSocketOptions(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // A peer gone without a word is found within about a minute.
  int idle = 30, interval = 10, count = 3;
  // 30 s of silence, then 3 probes 10 s apart: 60 s in all.
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  unsigned userTimeoutMs = 60000;
  // Keepalive probes an idle connection only; this bounds the wait when sent bytes go
  // unacknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// True means the connection still stands, not that all has gone: compare off with size for that.
// False means the send failed for good. MSG_NOSIGNAL turns a closed peer into an error return
// instead of a SIGPIPE that would end the process.
bool SendPending(int fd, const char* buf, size_t size, size_t& off) {
  while (off < size) {
    ssize_t n = send(fd, buf + off, size - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
  return true;
}

// Reads and discards. True at the peer's end of stream or on a hard error, false when nothing more
// is waiting yet. The socket must be non-blocking, as recv is given no flag for it here.
bool DrainUntilClosed(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) continue;
    return !(n < 0 && (errno == EAGAIN || errno == EINTR));
  }
}

// Call again until it returns true; shutDown keeps the half-close to one time. Reading on matters
// because closing a socket with unread input can reset the connection and cost the peer the last
// bytes sent to him.
bool FinishAfterSent(int fd, bool& shutDown) {
  if (!shutDown) {
    shutdown(fd, SHUT_WR);
    shutDown = true;
  }
  return DrainUntilClosed(fd);
}

// Moves the rest to the front only when the sent part is the larger, so each erase shifts fewer
// bytes than it frees. With keepUnder 100 and 1000 bytes held, off 600 leaves 400 bytes at offset
// 0, while off 400 changes nothing.
void DropSent(std::string& buf, size_t& off, size_t keepUnder) {
  if (off == buf.size()) {
    buf.clear();
    off = 0;
  } else if (off > keepUnder && off * 2 > buf.size()) {
    buf.erase(0, off);
    off = 0;
  }
}

// Undoes PeerText's form: "[::1] port 40312" gives "[::1]". Text without " port " comes back
// whole.
std::string PeerAddress(const std::string& peer) { return peer.substr(0, peer.rfind(" port ")); }

std::string LocalAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  char text[INET6_ADDRSTRLEN] = "";
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
  if (a.ss_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(a).sin_addr, text, sizeof text);
  if (a.ss_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

// Resetting fd to -1 makes a second call harmless, where closing the old number again could hit a
// descriptor since reused.
void CloseSocket(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
