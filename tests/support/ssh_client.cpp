/*
 * Drives libssh through one shell session: Connect builds session and channel, Read and Write move
 * bytes over the channel, and Close frees both. The two pointers carry the state, null meaning not
 * connected, so calls before Connect or after Close fail softly. The end of the connection is
 * noted in ended_ by Read or Write, and stays set until the next Connect.
 */
#include "support/ssh_client.h"

#include <libssh/libssh.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Repeats step while it answers again (a non-blocking session), with wait
// in between; its last answer.
template <typename Step>
int Retry(Step step, int again, Clock::time_point deadline, const std::function<void()>& wait) {
  int rc = step();
  // An empty wait gives a single try. Past the deadline the result is still `again`, which Connect
  // counts as failure.
  while (rc == again && wait && Clock::now() < deadline) {
    wait();
    rc = step();
  }
  return rc;
}

}  // namespace

SshClient::~SshClient() { Close(); }

bool SshClient::Connect(int port, const char* term, double timeoutS, const std::function<void()>& wait) {
  Close();
  ended_ = false;
  session_ = ssh_new();
  const unsigned p = unsigned(port);
  // Whole seconds, rounded past timeoutS (2.5 gives 3), so libssh's own limit does not undercut
  // the deadline below.
  const long seconds = long(timeoutS + 1);
  const int quiet = SSH_LOG_NOLOG, no = 0, yes = 1;
  ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(session_, SSH_OPTIONS_PORT, &p);
  ssh_options_set(session_, SSH_OPTIONS_USER, "new");
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
  ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  // As a telnet caller's socket: no delay from the handshake on.
  ssh_options_set(session_, SSH_OPTIONS_NODELAY, &yes);
  ssh_set_blocking(session_, wait ? 0 : 1);
  const auto deadline = Clock::now() + std::chrono::microseconds(int64_t(timeoutS * 1e6));
  // Each step needs the one before it, and all share one deadline; the first failure skips the
  // rest.
  bool ok = Retry([&] { return ssh_connect(session_); }, SSH_AGAIN, deadline, wait) == SSH_OK &&
            Retry([&] { return ssh_userauth_none(session_, nullptr); }, SSH_AUTH_AGAIN, deadline, wait) ==
                SSH_AUTH_SUCCESS &&
            (channel_ = ssh_channel_new(session_)) != nullptr &&
            Retry([&] { return ssh_channel_open_session(channel_); }, SSH_AGAIN, deadline, wait) == SSH_OK &&
            Retry([&] { return ssh_channel_request_pty_size(channel_, term, 80, 25); }, SSH_AGAIN, deadline, wait) ==
                SSH_OK &&
            Retry([&] { return ssh_channel_request_shell(channel_); }, SSH_AGAIN, deadline, wait) == SSH_OK;
  if (!ok) Close();
  return ok;
}

int SshClient::Fd() const { return session_ ? ssh_get_fd(session_) : -1; }

bool SshClient::Read(std::string& data) {
  if (!channel_) return false;
  bool any = false;
  char buf[65536];
  for (;;) {
    const int n = ssh_channel_read_nonblocking(channel_, buf, sizeof buf, 0);
    if (n > 0) {
      data.append(buf, size_t(n));
      any = true;
      continue;
    }
    // Zero bytes can mean idle or finished, hence the extra checks. Data gathered earlier in this
    // call still returns true.
    if (n < 0 || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) ended_ = true;
    return any;
  }
}

// Negative results (error or EOF) count too, so that the caller goes on to Read, which sets
// ended_.
bool SshClient::Waiting() const { return channel_ && ssh_channel_poll(channel_, 0) != 0; }

bool SshClient::Write(std::string_view bytes) {
  if (!channel_ || ssh_channel_write(channel_, bytes.data(), uint32_t(bytes.size())) < 0) ended_ = true;
  return !ended_;
}

void SshClient::Close() {
  // The channel goes first, because it belongs to the session and ssh_free would release it as
  // well.
  if (channel_) ssh_channel_free(channel_);
  channel_ = nullptr;
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);  // closes its socket
    session_ = nullptr;
  }
}
