// One SSH connection to the board's line, from its TCP connect to its end:
// the key exchange, a log-on that lets everyone in (the board asks for its
// own log-on once the call is up, so the SSH user name and password count
// for nothing and are kept nowhere), one session channel with its pty and
// shell, and the call's bytes both ways. Everything else a client may ask
// for (exec, subsystems such as sftp, forwarding, agent and X11, a second
// channel, environment variables but TERM and LANG) is refused.
//
// Nothing here blocks: the owner watches Fd() for PollEvents() and calls
// Pump() when it is ready; the session does what the socket has brought.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/call_connection.h"

class SshHostKey;

// The server side every session shares: the host key and the algorithms
// offered (see the README for the list).
class SshServer {
 public:
  SshServer() = default;
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // False with a message when libssh takes neither the key nor the lists.
  bool Start(const SshHostKey& key, std::string& error);
  ssh_bind Bind() const { return bind_; }

 private:
  ssh_bind bind_ = nullptr;
};

class SshSession {
 public:
  // Takes the accepted, non-blocking socket fd (closed with the session)
  // and starts the key exchange.
  SshSession(const SshServer& server, int fd);
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  int Fd() const { return fd_; }
  // What to watch the socket for: POLLIN while the connection lives,
  // POLLOUT too while libssh holds bytes the socket has not taken; 0 once
  // there is nothing more to watch.
  short PollEvents() const;
  // Does what the socket has brought: key exchange, log-on, requests.
  void Pump();

  // A pty and a shell were asked for and granted: the call may begin.
  bool ShellStarted() const { return shell_; }
  // The terminal type of the pty request, lower case ("" when none given).
  const std::string& Term() const { return term_; }
  // The caller is gone: he sent EOF or closed the channel, or the
  // connection ended or broke.
  bool Gone() const { return gone_; }

  // Nothing more can be sent: the channel or the connection is closed.
  bool Broken() const { return broken_; }

  // Up to max of the caller's bytes into buf (0 when none are waiting).
  size_t Receive(uint8_t* buf, size_t max);
  // The channel may hold more of his bytes than the last Receive took
  // (they came while there was no room for them).
  bool MayHoldMore() const { return dataWaiting_; }
  // Sends from data as much as the channel's window and the socket take;
  // the bytes taken (all of them once nothing can be sent: they are lost).
  // A caller's EOF ends his call but not what is sent to him.
  size_t Send(const char* data, size_t n);
  // Our end of the call: EOF, exit status and the channel's close, then
  // the session waits for the peer to close.
  void Finish();
  // After Finish: the peer has closed too (or is gone); the session may go.
  bool Finished() const { return finishing_ && (broken_ || peerClosed_); }

 private:
  static int AuthNone(ssh_session, const char*, void* self);
  static int AuthPassword(ssh_session, const char*, const char*, void* self);
  static int Message(ssh_session, ssh_message message, void* self);
  static ssh_channel OpenSession(ssh_session, void* self);
  static int Pty(ssh_session, ssh_channel, const char* term, int, int, int, int, void* self);
  static int Shell(ssh_session, ssh_channel, void* self);
  static int Refuse(ssh_session, ssh_channel, const char*, void* self);
  static int Env(ssh_session, ssh_channel, const char* name, const char* value, void* self);
  static int WindowChange(ssh_session, ssh_channel, int, int, int, int, void* self);
  static int Data(ssh_session, ssh_channel, void*, uint32_t, int, void* self);
  static void Eof(ssh_session, ssh_channel, void* self);
  static void Close(ssh_session, ssh_channel, void* self);
  void CheckConnection();

  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  int fd_ = -1;
  bool kexDone_ = false;
  bool pty_ = false;
  bool shell_ = false;
  bool gone_ = false;
  bool broken_ = false;  // nothing more can be sent: channel or connection closed
  bool finishing_ = false;
  bool peerClosed_ = false;
  bool dataWaiting_ = false;
  std::string term_;
  ssh_server_callbacks_struct serverCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};
};

// A session whose shell has started as the transport of the line layer's
// call connection (call_connection.h): the channel's bytes both ways.
class SshTransport : public CallTransport {
 public:
  explicit SshTransport(std::unique_ptr<SshSession> session) : session_(std::move(session)) {}
  SshSession& Session() const { return *session_; }

  int Fd() const override { return session_ ? session_->Fd() : -1; }
  Io Receive(char* buf, size_t max, size_t& n) override;
  Io Send(const char* data, size_t size, size_t& n) override;
  // EOF, exit status and the channel's close.
  void EndSending() override { session_->Finish(); }
  // True once the peer has closed his end of the channel too (or it broke).
  bool DrainUntilClosed() override;
  void Close() override { session_.reset(); }
  // Input always (the window's growth, the peer's close); output only
  // while libssh holds bytes the socket has not taken.
  short ClosingEvents(bool) const override { return short(POLLIN | (session_ ? session_->PollEvents() : 0)); }

 private:
  std::unique_ptr<SshSession> session_;
};
