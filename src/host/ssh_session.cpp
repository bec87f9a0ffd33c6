// The libssh server session of one connection, driven without blocking.
#include "host/ssh_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/ssh_host_key.h"

namespace {

// libssh's own defaults (kept, best first), then what callers' BBS
// terminals still use: DH group 14 with SHA-1 (cryptlib-based clients),
// AES in CTR mode and HMAC-SHA1 are in the defaults already.
constexpr char kKeyExchanges[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1";
constexpr char kCiphers[] =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr char kMacs[] =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256,"
    "hmac-sha2-512,hmac-sha1";

// A terminal type longer than this is no terminal's name.
constexpr size_t kMaxTermLength = 40;
// One write to the channel at most (libssh splits it into packets).
constexpr size_t kMaxWrite = 64 * 1024;

}  // namespace

// ---- The server side ------------------------------------------------------

SshServer::~SshServer() { ssh_bind_free(bind_); }

bool SshServer::Start(const SshHostKey& key, std::string& error) {
  ssh_set_log_level(SSH_LOG_NOLOG);
  bind_ = ssh_bind_new();
  const int quiet = SSH_LOG_NOLOG;
  const bool noConfig = false;
  // The bind owns the key it is given (ssh_bind_free frees it): a copy.
  ssh_key own = bind_ ? ssh_key_dup(key.Key()) : nullptr;
  const bool keyTaken = own && ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, own) == SSH_OK;
  if (own && !keyTaken) ssh_key_free(own);
  if (!keyTaken || ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_PROCESS_CONFIG, &noConfig) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_CIPHERS_C_S, kCiphers) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_CIPHERS_S_C, kCiphers) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HMAC_C_S, kMacs) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HMAC_S_C, kMacs) != SSH_OK) {
    error = std::string("the SSH line cannot start: ") + (bind_ ? ssh_get_error(bind_) : "out of memory");
    return false;
  }
  return true;
}

// ---- One session ------------------------------------------------------------

SshSession::SshSession(const SshServer& server, int fd) : fd_(fd) {
  session_ = ssh_new();
  if (!session_ || ssh_bind_accept_fd(server.Bind(), session_, fd) != SSH_OK) {
    // The session owns the socket only once it took it.
    if (!session_ || ssh_get_fd(session_) != fd) ::close(fd);
    fd_ = -1;
    gone_ = broken_ = true;
    return;
  }
  ssh_callbacks_init(&serverCallbacks_);
  serverCallbacks_.userdata = this;
  serverCallbacks_.auth_none_function = AuthNone;
  serverCallbacks_.auth_password_function = AuthPassword;
  serverCallbacks_.channel_open_request_session_function = OpenSession;
  ssh_set_server_callbacks(session_, &serverCallbacks_);
  ssh_set_message_callback(session_, Message, this);
  ssh_set_auth_methods(session_, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE);

  ssh_callbacks_init(&channelCallbacks_);
  channelCallbacks_.userdata = this;
  channelCallbacks_.channel_pty_request_function = Pty;
  channelCallbacks_.channel_shell_request_function = Shell;
  channelCallbacks_.channel_exec_request_function = Refuse;
  channelCallbacks_.channel_subsystem_request_function = Refuse;
  channelCallbacks_.channel_env_request_function = Env;
  channelCallbacks_.channel_pty_window_change_function = WindowChange;
  channelCallbacks_.channel_data_function = Data;
  channelCallbacks_.channel_eof_function = Eof;
  channelCallbacks_.channel_close_function = Close;

  ssh_set_blocking(session_, 0);
  Pump();  // our version string goes out
}

SshSession::~SshSession() {
  if (event_) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);  // closes the socket
  }
}

short SshSession::PollEvents() const {
  if (fd_ < 0 || !session_ || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR))) return 0;
  return short(POLLIN | ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) ? POLLOUT : 0));
}

void SshSession::Pump() {
  if (fd_ < 0) return;
  if (!kexDone_) {
    const int rc = ssh_handle_key_exchange(session_);
    if (rc == SSH_AGAIN) {
      CheckConnection();
      return;
    }
    if (rc != SSH_OK) {
      gone_ = broken_ = true;
      return;
    }
    kexDone_ = true;
    event_ = ssh_event_new();
    if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
      gone_ = broken_ = true;
      return;
    }
  }
  // What came with the last packets of the key exchange, and all since.
  ssh_event_dopoll(event_, 0);
  CheckConnection();
}

void SshSession::CheckConnection() {
  if (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) gone_ = broken_ = true;
}

size_t SshSession::Receive(uint8_t* buf, size_t max) {
  if (!shell_ || gone_ || !max) return 0;
  const int n = ssh_channel_read_nonblocking(channel_, buf, uint32_t(std::min<size_t>(max, UINT32_MAX)), 0);
  // Short of max: the channel has given all it held.
  if (n < 0 || size_t(n) < max) dataWaiting_ = false;
  if (n > 0) return size_t(n);
  if (n == SSH_ERROR) gone_ = broken_ = true;
  if (n == SSH_EOF) gone_ = true;
  CheckConnection();
  return 0;
}

size_t SshSession::Send(const char* data, size_t n) {
  if (broken_ || !channel_) return n;
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) return 0;  // the socket is full
  const size_t take = std::min({n, size_t(ssh_channel_window_size(channel_)), kMaxWrite});
  if (!take) return 0;
  const int rc = ssh_channel_write(channel_, data, uint32_t(take));
  if (rc < 0) {
    gone_ = broken_ = true;
    return n;
  }
  return size_t(rc);
}

void SshSession::Finish() {
  if (finishing_) return;
  finishing_ = true;
  if (!channel_ || broken_) {
    broken_ = true;  // nothing to wait for
    return;
  }
  ssh_channel_request_send_exit_status(channel_, 0);
  ssh_channel_send_eof(channel_);
  ssh_channel_close(channel_);
}

// ---- libssh's callbacks -------------------------------------------------

// Any user name is let in: the board's own log-on follows on the line.
int SshSession::AuthNone(ssh_session, const char*, void*) { return SSH_AUTH_SUCCESS; }

// The password is not looked at, and not kept.
int SshSession::AuthPassword(ssh_session, const char*, const char*, void*) { return SSH_AUTH_SUCCESS; }

// Whatever libssh has no callback for comes here: keyboard-interactive
// log-on is let in without a question; everything else (forwarding, other
// kinds of channel, X11 and agent requests, global requests) gets libssh's
// refusal.
int SshSession::Message(ssh_session, ssh_message message, void*) {
  if (ssh_message_type(message) == SSH_REQUEST_AUTH && ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE) {
    ssh_message_auth_reply_success(message, 0);
    return 0;
  }
  return 1;
}

ssh_channel SshSession::OpenSession(ssh_session session, void* self) {
  auto* s = static_cast<SshSession*>(self);
  if (s->channel_ || s->finishing_) return nullptr;  // one channel a connection
  s->channel_ = ssh_channel_new(session);
  if (s->channel_) ssh_set_channel_callbacks(s->channel_, &s->channelCallbacks_);
  return s->channel_;
}

int SshSession::Pty(ssh_session, ssh_channel, const char* term, int, int, int, int, void* self) {
  auto* s = static_cast<SshSession*>(self);
  if (s->pty_ || s->shell_) return -1;
  s->pty_ = true;
  s->term_.clear();
  for (const char* p = term; p && *p && s->term_.size() < kMaxTermLength; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // A name as terminfo spells it; anything else is not shown or logged.
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '+' && c != '_') {
      s->term_.clear();
      break;
    }
    s->term_.push_back(char(std::tolower(c)));
  }
  return 0;
}

int SshSession::Shell(ssh_session, ssh_channel, void* self) {
  auto* s = static_cast<SshSession*>(self);
  if (!s->pty_ || s->shell_ || s->finishing_) return 1;
  s->shell_ = true;
  return 0;
}

int SshSession::Refuse(ssh_session, ssh_channel, const char*, void*) { return 1; }

// TERM and LANG are what terminals send unasked; both are taken and have no
// effect (the pty request's terminal type decides the character set).
int SshSession::Env(ssh_session, ssh_channel, const char* name, const char*, void*) {
  return name && (std::strcmp(name, "TERM") == 0 || std::strcmp(name, "LANG") == 0) ? 0 : 1;
}

int SshSession::WindowChange(ssh_session, ssh_channel, int, int, int, int, void*) { return 0; }

// The bytes stay in the channel for Receive (none taken here); the line
// learns that some came while it had no room for them.
int SshSession::Data(ssh_session, ssh_channel, void*, uint32_t, int, void* self) {
  static_cast<SshSession*>(self)->dataWaiting_ = true;
  return 0;
}

void SshSession::Eof(ssh_session, ssh_channel, void* self) { static_cast<SshSession*>(self)->gone_ = true; }

void SshSession::Close(ssh_session, ssh_channel, void* self) {
  auto* s = static_cast<SshSession*>(self);
  s->gone_ = s->broken_ = true;
  s->peerClosed_ = true;
}

// ---- As the call's transport ------------------------------------------------

CallTransport::Io SshTransport::Receive(char* buf, size_t max, size_t& n) {
  n = session_ ? session_->Receive(reinterpret_cast<uint8_t*>(buf), max) : 0;
  if (n) return Io::Ok;
  if (!session_ || session_->Broken()) return Io::Broken;
  return session_->Gone() ? Io::Ended : Io::Again;
}

CallTransport::Io SshTransport::Send(const char* data, size_t size, size_t& n) {
  n = 0;
  if (!session_ || session_->Broken()) return Io::Broken;
  n = session_->Send(data, size);
  if (!n) {
    // The window may have grown in packets not yet read.
    session_->Pump();
    n = session_->Send(data, size);
  }
  if (session_->Broken()) return Io::Broken;
  return n ? Io::Ok : Io::Again;
}

bool SshTransport::DrainUntilClosed() {
  if (!session_) return true;
  session_->Pump();
  return session_->Finished() || session_->Broken();
}
