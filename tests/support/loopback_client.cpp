// The loopback client and its WebSocket side.
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// With from set, the client binds to that local address first and the system picks the port.
// connect still blocks, because the socket becomes non-blocking only at the end, so connected_ is
// settled when the constructor returns.
LoopbackClient::LoopbackClient(int port, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from) {
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // Each Send goes at once: the virtual clock does not wait for an ACK.
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

LoopbackClient::~LoopbackClient() { Close(); }

// Returns when everything is handed over or an error other than EAGAIN or EINTR occurs. A full
// socket buffer means a 1 ms sleep and another try, so a peer served by the same thread could
// never make room; TrySend suits that case. MSG_NOSIGNAL turns a closed connection into an error
// instead of SIGPIPE.
void LoopbackClient::Send(std::string_view s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n > 0) off += size_t(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    else poll(nullptr, 0, 1);
  }
}

// Makes one attempt and returns the bytes accepted; 0 stands for a full buffer as well as for an
// error.
size_t LoopbackClient::TrySend(std::string_view s) {
  ssize_t n = send(fd_, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return n > 0 ? size_t(n) : 0;
}

void LoopbackClient::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the socket as closed, so the destructor may follow an explicit Close.
  fd_ = -1;
}

// Drains what has arrived, possibly nothing. Only a recv of 0, the peer's orderly close, sets
// eof_; no data yet and errors just end the loop.
std::string LoopbackClient::Read() {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, size_t(n));
      continue;
    }
    if (n == 0) eof_ = true;
    break;
  }
  return out;
}

namespace wsclient {

std::string UpgradeRequest(int port, std::string_view origin) {
  std::string r = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) r += "Origin: " + std::string(origin) + "\r\n";
  return r + "\r\n";
}

// A null mask selects kMask. The length takes the shortest form: 5 bytes give 85h, 200 bytes give
// FEh 00h C8h.
std::string MaskedFrame(uint8_t opcode, std::string_view payload, const uint8_t mask[4], bool fin) {
  static const uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (!mask) mask = kMask;
  std::string f;
  f += char((fin ? 0x80 : 0) | opcode);
  size_t n = payload.size();
  if (n < 126) {
    f += char(0x80 | n);
  } else if (n <= 0xFFFF) {
    f += char(0x80 | 126);
    f += char(n >> 8);
    f += char(n & 0xFF);
  } else {
    f += char(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) f += char((uint64_t(n) >> shift) & 0xFF);
  }
  f.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < n; ++i) f += char(payload[i] ^ mask[i & 3]);
  return f;
}

// Removes the complete frames from the front of buf and leaves a partial one for the next call,
// after more bytes are appended. The FIN bit is not kept, so fragments come out as separate
// entries.
std::vector<ServerFrame> TakeFrames(std::string& buf) {
  std::vector<ServerFrame> frames;
  size_t at = 0;
  for (;;) {
    if (buf.size() - at < 2) break;
    auto b = [&](size_t i) { return uint8_t(buf[at + i]); };
    uint64_t n = b(1) & 0x7F;
    size_t header = 2;
    if (n == 126) {
      if (buf.size() - at < 4) break;
      // Big-endian: 01h 00h means 256 bytes of payload after a 4-byte header.
      n = uint64_t(b(2)) << 8 | b(3);
      header = 4;
    } else if (n == 127) {
      if (buf.size() - at < 10) break;
      n = 0;
      for (size_t i = 2; i < 10; ++i) n = n << 8 | b(i);
      header = 10;
    }
    if (buf.size() - at < header + n) break;
    frames.push_back({uint8_t(b(0) & 0x0F), buf.substr(at + header, size_t(n))});
    at += header + size_t(n);
  }
  buf.erase(0, at);
  return frames;
}

// Bytes after the blank line, such as frames that came with the response, stay in buf for
// TakeFrames. Without a complete head neither string changes.
bool TakeHead(std::string& buf, std::string& head) {
  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  head = buf.substr(0, end + 4);
  buf.erase(0, end + 4);
  return true;
}

}  // namespace wsclient
