// Both ends of the attachable console: the board's listening socket and
// the console it shows while attached, and the qfbbs --attach client.
#include "host/console_attach.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/console_plain.h"
#include "host/console_tty.h"
#include "host/tcp_socket.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"

namespace {

// The client's answer once the board has taken its terminal.
constexpr char kAttached = 0x06;
// The client's note that its terminal changed size.
constexpr char kResized = 'W';
// A connection that has not handed its terminal over by then is let go.
constexpr int64_t kHandOverUs = 5LL * 1000000;

// The name is copied into the returned string before buf, which holds it, goes away. A user
// without an entry, or with one too long for buf, comes out as a number, such as "uid 1005".
std::string UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[1024];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// Best effort: a client that does not read cannot hold up the board, and one that has gone raises
// no SIGPIPE. Text that does not fit is lost.
void Say(int fd, const std::string& text) {
  ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}

sockaddr_un SocketAddress() {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, kConsoleSocketName, sizeof a.sun_path - 1);
  return a;
}

// While attached the board's console is shown twice: the journal keeps
// getting the plain lines, the SysOp's terminal gets the screen and gives
// the keys.
class AttachedConsole : public ConsoleBackend {
 public:
  // Neither pointer is owned or checked. Both must be set before this becomes the console's
  // backend, and tty must stay valid until another backend has replaced it.
  PlainConsole* plain = nullptr;
  TtyConsole* tty = nullptr;
  void PollKeys() override { tty->PollKeys(); }
  void KeysWaiting() override { tty->KeysWaiting(); }
  void WindowChar(uint8_t c) override {
    plain->WindowChar(c);
    tty->WindowChar(c);
  }
  void Refresh(bool force) override {
    plain->Refresh(force);
    tty->Refresh(force);
  }
  void Suspend() override {
    plain->Suspend();
    tty->Suspend();
  }
  void Resume() override {
    plain->Resume();
    tty->Resume();
  }
  void Shutdown() override {
    tty->Shutdown();
    plain->Shutdown();
  }
  int KeyFd() const override { return tty->KeyFd(); }
  bool KeysPending() const override { return tty->KeysPending(); }
  bool ChildTerminal(int& in, int& out, std::string& type) const override {
    return tty->ChildTerminal(in, out, type);
  }
};

// The key filter only sets this flag and Advance does the detaching, because Detach destroys the
// TtyConsole that the filter serves.
bool detachAsked = false;

void TakeDetachKey(std::string& keys) {
  size_t at = keys.find(kDetachKey);
  if (at == std::string::npos) return;
  keys.erase(at);  // it and whatever was typed after it in the same read
  detachAsked = true;
  PcActivity();
}

// A client passes through two slots: Accept puts it in pending_, TakeTerminal moves it to conn_ if
// its terminal is usable, and Detach empties conn_. Accept turns newcomers away while either slot
// is taken, so at most one client is held at a time.
class AttachPoint : public PcDevice {
 public:
  bool Listen(PlainConsole* plain, std::string& error) {
    plain_ = plain;
    both_.plain = plain;
    // The lock is ours: a socket left by a board that was killed is stale.
    struct stat st {};
    // Only a socket is removed. An ordinary file or a symbolic link of that name stays, and bind
    // then fails with an error for the caller.
    if (lstat(kConsoleSocketName, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(kConsoleSocketName);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a = SocketAddress();
    // Owner-only from the moment it exists: no window in which another
    // user could connect.
    mode_t old = umask(0177);
    bool ok = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(listenFd_, 4) == 0;
    // Taken at once, because the calls below may change errno before the message is built.
    const int err = errno;
    // The umask belongs to the whole process, so it is put back whether or not bind worked. With
    // 0177 in force the socket is made with mode 0777 & ~0177 = 0600.
    umask(old);
    if (!ok) {
      error = std::string("the console cannot be attached: ") + kConsoleSocketName + ": " + std::strerror(err);
      CloseSocket(listenFd_);
      return false;
    }
    PcAddDevice(this);
    return true;
  }

  void Stop() {
    if (listenFd_ < 0) return;
    PcRemoveDevice(this);
    CloseSocket(listenFd_);
    unlink(kConsoleSocketName);
  }

  // A time of 0 is already past, so a detach request is due at once. Otherwise a client accepted
  // at 10000000 is due at 15000000.
  int64_t NextEventUs() const override {
    if (detachAsked) return 0;
    return pending_ >= 0 ? pendingSinceUs_ + kHandOverUs : kPcNever;
  }

  void Advance(int64_t nowUs) override {
    if (detachAsked) {
      detachAsked = false;
      Detach("Detached: the board goes on running.\n");
    }
    // A slot counts as free only when negative, so this relies on CloseSocket resetting the
    // variable it is given.
    if (pending_ >= 0 && nowUs - pendingSinceUs_ >= kHandOverUs) CloseSocket(pending_);
  }

  void CollectFds(std::vector<pollfd>& fds) override {
    listenAt_ = Watch(fds, listenFd_);
    pendingAt_ = Watch(fds, pending_);
    connAt_ = Watch(fds, conn_);
  }

  void HandleFds(const std::vector<pollfd>& fds) override {
    short revents;
    // The attached client comes first: if it has just ended, conn_ is free before Accept looks at
    // a newcomer, who would otherwise be refused.
    if (PollReady(fds, connAt_, conn_, revents)) ReadFromClient();
    if (PollReady(fds, pendingAt_, pending_, revents)) TakeTerminal();
    if (PollReady(fds, listenAt_, listenFd_, revents)) Accept();
  }

 private:
  static size_t Watch(std::vector<pollfd>& fds, int fd) {
    if (fd < 0) return SIZE_MAX;
    fds.push_back(pollfd{fd, POLLIN, 0});
    return fds.size() - 1;
  }

  void Accept() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the client cannot choose them. The socket's mode
    // does not keep root out, and root is accepted here too.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != geteuid() && cred.uid != 0)) {
      Say(fd, "qfbbs: this board's console is not yours to attach: the board runs as " + UserName(geteuid()) +
                  ". Attach as that user or as root.\n");
      close(fd);
      return;
    }
    if (conn_ >= 0 || pending_ >= 0) {
      Say(fd, "qfbbs: the console is attached already, by " + holder_ + ". Detach it there first (" +
                  kDetachKeyName + "), then attach again.\n");
      close(fd);
      return;
    }
    char since[16] = "?";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(since, sizeof since, "%H:%M", &tm);
    // Reads like "process 4711 of uid 1005 since 21:05". The time is that of the connection, not
    // of the terminal's handover, and the text serves both the refusal of later clients and the
    // log.
    holder_ = "process " + std::to_string(cred.pid) + " of " + UserName(cred.uid) + " since " + since;
    pending_ = fd;
    pendingSinceUs_ = PcNowUs();
  }

  // The client's message: its terminal type, with the terminal itself
  // (its input and output descriptors).
  void TakeTerminal() {
    char text[256] = {};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec iov{text, sizeof text - 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // The received descriptors are marked close-on-exec as they arrive, so programs the board
    // starts do not inherit the SysOp's terminal through them.
    ssize_t n = recvmsg(pending_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    int given[2] = {-1, -1};
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // cmsg_len counts the header too. On a 64-bit system two descriptors give 24, the header
      // takes 16, and (24 - 16) / 4 = 2.
      const int k = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      for (int i = 0; i < k; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (count < 2) {
          given[count++] = fd;
        } else {
          // Every descriptor received is already open in this process, so a surplus one would stay
          // open unless closed here.
          close(fd);
        }
      }
    }
    // The slot is freed before the outcome is known; from here fd either becomes conn_ or is
    // closed at the end. A client that closed without sending anything gets here with count 0 and
    // takes the refusal path.
    const int fd = pending_;
    pending_ = -1;
    std::string term(text, n > 0 ? size_t(n) : 0);
    if (size_t cut = term.find('\n'); cut != std::string::npos) term.resize(cut);
    if (count == 2 && isatty(given[0]) && isatty(given[1])) {
      tty_ = std::make_unique<TtyConsole>(given[0], given[1], term);
      tty_->SetKeyFilter(TakeDetachKey);
      if (tty_->Start()) {
        // Closing the terminal's descriptors stays this class's job: Detach does it through
        // ttyFds_, and after a failed start the loop at the end does.
        ttyFds_[0] = given[0];
        ttyFds_[1] = given[1];
        conn_ = fd;
        both_.tty = tty_.get();
        // A detach key left over from an earlier session must not end this one.
        detachAsked = false;
        Say(conn_, std::string(1, kAttached));
        ConSetBackend(&both_);
        LogEvent("console attached by ", holder_);
        return;
      }
      tty_.reset();
      Say(fd, "qfbbs: the board cannot drive this terminal (TERM=" + term + ").\n");
    } else {
      Say(fd, "qfbbs: the attach gave the board no terminal.\n");
    }
    for (int g : given)
      if (g >= 0) close(g);
    close(fd);
  }

  void ReadFromClient() {
    char buf[64];
    ssize_t n = recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      Detach("");  // the client ended: its terminal was closed
      return;
    }
    // Several size notes in one read need only one call, as the latest size is what counts; other
    // bytes are ignored.
    if (std::memchr(buf, kResized, size_t(n))) tty_->SizeChanged();
  }

  void Detach(const std::string& message) {
    if (conn_ < 0) return;
    // The order matters. The plain console takes over first, so nothing is drawn through a
    // TtyConsole being destroyed, and Shutdown runs while the terminal's descriptors are still
    // open. The message goes last before the close, which is what makes the client restore its
    // terminal and print it.
    ConSetBackend(plain_);
    tty_->Shutdown();
    tty_.reset();
    both_.tty = nullptr;
    for (int& fd : ttyFds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (!message.empty()) Say(conn_, message);
    CloseSocket(conn_);
    LogEvent("console detached");
  }

  PlainConsole* plain_ = nullptr;
  AttachedConsole both_;
  std::unique_ptr<TtyConsole> tty_;
  int ttyFds_[2] = {-1, -1};
  int listenFd_ = -1, pending_ = -1, conn_ = -1;
  size_t listenAt_ = SIZE_MAX, pendingAt_ = SIZE_MAX, connAt_ = SIZE_MAX;
  int64_t pendingSinceUs_ = 0;
  std::string holder_;
};

AttachPoint attachPoint;
ExitProcType savedExitProc = nullptr;

// The earlier exit procedure is put back first, so that ExitProc no longer points here once the
// socket is removed.
void RemoveSocketAtEnd() {
  ExitProc = savedExitProc;
  attachPoint.Stop();
}

volatile sig_atomic_t resized = 0;
// The handler only sets a flag, which is all that is needed here; the loop in RunConsoleAttach
// does the sending.
void OnResize(int) { resized = 1; }

}  // namespace

// The exit procedure is hooked only after Listen succeeds, so a failure leaves ExitProc as it was.
bool StartConsoleAttach(PlainConsole* plain, std::string& error) {
  if (!attachPoint.Listen(plain, error)) return false;
  savedExitProc = ExitProc;
  ExitProc = RemoveSocketAtEnd;
  return true;
}

void StopConsoleAttach() { attachPoint.Stop(); }

int RunConsoleAttach() {
  if (!isatty(0) || !isatty(1)) {
    std::fprintf(stderr, "qfbbs: --attach shows the board's console on this terminal: run it at a terminal.\n");
    return 1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = SocketAddress();
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int err = errno;
    struct stat st {};
    // The directory can also cause EACCES, so the owner is named only if stat can reach the
    // socket.
    if (err == EACCES && stat(kConsoleSocketName, &st) == 0) {
      std::fprintf(stderr,
                   "qfbbs: the board's console here is not yours to attach: it belongs to %s. Attach as that "
                   "user or as root.\n",
                   UserName(st.st_uid).c_str());
    } else {
      std::fprintf(stderr,
                   "qfbbs: no board with an attachable console runs in this directory (%s: %s). A board run "
                   "without a terminal (--console=plain) offers one.\n",
                   kConsoleSocketName, std::strerror(err));
    }
    return 1;
  }
  termios saved{};
  // The board works on this same terminal through the passed descriptors, so its mode changes
  // outlast the connection. The copy lets this side undo them even if the board dies without doing
  // so.
  const bool haveModes = tcgetattr(0, &saved) == 0;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);

  const char* term = std::getenv("TERM");
  // The newline marks the end of the type, where TakeTerminal cuts. It reads at most 255 bytes,
  // and an unset or empty TERM is sent as xterm.
  std::string text = std::string(term && *term ? term : "xterm") + "\n";
  int fds[2] = {0, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  iovec iov{text.data(), text.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserves; the board works out the
  // number of descriptors from this length.
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  // A board that refuses the attach may say why and close before this is
  // sent: what it said is still there to read.
  const int sendError = sendmsg(fd, &msg, MSG_NOSIGNAL) < 0 ? errno : 0;
  // From here the board draws on the terminal and reads its keys; this
  // side only waits, and passes on size changes.
  bool attached = false;
  std::string said;
  for (;;) {
    if (resized) {
      resized = 0;
      ssize_t ignored = send(fd, &kResized, 1, MSG_NOSIGNAL);
      (void)ignored;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      // A size change interrupts poll, and going round again sends the note.
      if (errno == EINTR) continue;
      break;
    }
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // Only the first such byte is the board's answer. The rest is kept until the end, since
      // printing it now would spoil the screen the board is drawing.
      if (!attached && buf[i] == kAttached) {
        attached = true;
      } else {
        said += buf[i];
      }
    }
  }
  close(fd);
  // The modes come back before anything is printed, so the text appears on a terminal in its usual
  // state.
  if (haveModes) tcsetattr(0, TCSANOW, &saved);
  // The board's own words take precedence over a send error, which may merely follow from its
  // refusal. Silence after a successful attach means the connection closed without the detach
  // message.
  if (!said.empty()) {
    std::fputs(said.c_str(), attached ? stdout : stderr);
  } else if (attached) {
    std::fputs("The board has ended.\n", stdout);
  } else if (sendError) {
    std::fprintf(stderr, "qfbbs: the board's console would not take this terminal (%s).\n", std::strerror(sendError));
  } else {
    std::fputs("qfbbs: the board let the console go before it was attached.\n", stderr);
  }
  return attached ? 0 : 1;
}
