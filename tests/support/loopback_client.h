// A client on 127.0.0.1 as the line's tests and benchmarks drive one: a
// non-blocking TCP connection read while the machine runs, and what a
// browser's WebSocket puts on it (the upgrade request, masked frames) and
// takes from it (the server's frames).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LoopbackClient {
 public:
  // from: the client's own address, 127.0.0.1 unless another of 127/8.
  explicit LoopbackClient(int port, const char* from = nullptr);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return connected_; }
  void Send(std::string_view s);
  // As much of s as the connection takes now.
  size_t TrySend(std::string_view s);
  void Close();
  // Takes what has arrived; Eof tells whether the server has closed.
  std::string Read();
  bool Eof() const { return eof_; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
};

namespace wsclient {

// The handshake request a browser sends for /ws, with the key of RFC 6455's
// example; origin empty: no Origin field.
std::string UpgradeRequest(int port, std::string_view origin = "");
// A client's frame, masked with mask (fin false: a fragment).
std::string MaskedFrame(uint8_t opcode, std::string_view payload, const uint8_t mask[4] = nullptr,
                        bool fin = true);

struct ServerFrame {
  uint8_t opcode = 0;
  std::string payload;
};
// Takes the server's whole frames from the front of buf (the HTTP answer
// must have been taken off first).
std::vector<ServerFrame> TakeFrames(std::string& buf);
// Takes the HTTP answer's head from the front of buf, if it is all there.
bool TakeHead(std::string& buf, std::string& head);

}  // namespace wsclient
