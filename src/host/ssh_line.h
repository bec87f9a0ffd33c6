// The telephone line as an SSH listener, beside telnet and the web: the
// telnet line's byte stream (tcp_line.h, Protocol::Ssh) over an SSH
// channel, on the line layer.
//
// A connection is a call once its client has a session channel with a pty
// and a shell; until then it is a handshake, of which at most
// kSshMaxHandshakes are kept (at most kSshMaxHandshakesPerAddress from one
// address: the oldest of them gives way to a newcomer), each for at most
// kSshHandshakeUs. The first shell while the line is free rings; a shell
// while a call is up or ringing here or on another source of the line
// hears the busy text on its channel and is closed. The pty request's
// terminal type chooses the character set (TcpLine::Decide).
//
// The caller's EOF, his channel's close or the connection's end is his
// hang-up, noticed when the socket tells of it; what he sent and the board
// has not read goes with it, whether it waits here or in the channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ssh_host_key.h"
#include "host/ssh_session.h"
#include "host/tcp_line.h"

constexpr size_t kSshMaxHandshakes = 32;
constexpr size_t kSshMaxHandshakesPerAddress = 8;
constexpr int64_t kSshHandshakeUs = 30LL * 1000000;

class SshLine : public TcpLine {
 public:
  SshLine() : TcpLine(Protocol::Ssh) {}
  ~SshLine() override;

  // Opens the host key at keyPath (made there if missing) and listens on
  // "HOST:PORT". False with a message when the key is refused or the
  // address is bad or taken; for a refused key, whatToDo (when given) gets
  // what the SysOp does about it.
  bool Start(const std::string& hostPort, const std::string& keyPath, std::string& error,
             std::string* whatToDo = nullptr);
  const std::string& Fingerprint() const { return hostKey_.Fingerprint(); }
  size_t HandshakeCount() const { return handshakes_.size(); }

 private:
  struct Handshake {
    std::unique_ptr<SshSession> session;
    std::string peer;     // "127.0.0.1 port 40312"
    std::string address;  // "127.0.0.1"
    int64_t deadlineUs = kPcNever;
    size_t pollIndex = SIZE_MAX;
  };

  // LineSource, through TcpLine
  void Accepted(int fd, std::string peer) override;
  short CallEvents() override;
  void CallReady(short revents) override;
  void CollectOwn(std::vector<pollfd>& fds) override;
  void HandleOwn(const std::vector<pollfd>& fds) override;
  int64_t OwnNextEventUs() const override;
  void AdvanceOwn(int64_t nowUs) override;

  // The caller's session (there is a call).
  SshSession& CallSession() const;
  bool MoreToRead() const;
  // A handshake that has come to its shell becomes the call or is told
  // busy; one that failed goes. The slot is empty afterwards in either case.
  void Settle(Handshake& h);
  void DropEmpty();

  SshHostKey hostKey_;
  SshServer server_;
  std::vector<Handshake> handshakes_;  // oldest first
  bool announce_ = false;              // the host key's line for the console is due
  int64_t announceAtUs_ = 0;           // from then, once the console's cursor starts a line
  static constexpr int64_t kAnnounceRetryUs = 250000;
};
