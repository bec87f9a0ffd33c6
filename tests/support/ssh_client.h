// A caller's SSH client on 127.0.0.1, as the tests and benchmarks dial the
// board's SSH line (libssh's client side): user "new", log-on "none", the
// board's host key taken unchecked (the caller's own board on loopback), one
// session channel with a pty and a shell; then the channel's bytes both ways.
//
// With a wait step the client never blocks: each part of the handshake that
// needs the board's answer calls wait() and tries again, so a board on the
// same thread (and its virtual clock) runs in between. Without one the
// handshake blocks as an ordinary client does, for a board in another
// process.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct ssh_session_struct;
struct ssh_channel_struct;

class SshClient {
 public:
  SshClient() = default;
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // Connects to port with a pty of terminal type term and asks for the
  // shell; false once timeoutS (real time) has passed or the board refused.
  bool Connect(int port, const char* term, double timeoutS, const std::function<void()>& wait = nullptr);
  // The connection's socket (-1 before Connect and after Close).
  int Fd() const;
  // Appends what the channel holds to data (the window grows as it is
  // read); false when nothing was there.
  bool Read(std::string& data);
  // Read has something for data, or the end to tell.
  bool Waiting() const;
  // The board sent EOF or closed the channel, or the connection ended.
  bool Ended() const { return ended_; }
  // Queues bytes on the channel; false when the connection is gone.
  bool Write(std::string_view bytes);
  // Hangs up: the channel, the connection and its socket.
  void Close();

 private:
  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  bool ended_ = false;
};
