// Driving the built board, its console and its callers for the end-to-end tests.
#include "e2e_support.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative time as waiting for ever. The steady clock keeps
// deadlines right when the system time is set.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// The last bytes of a stream for a failure message, control bytes (and,
// unless the stream is UTF-8, bytes above 7Fh) shown as escapes.
std::string Tail(const std::string& s, bool utf8 = false, size_t most = 2000) {
  std::string t = s.size() > most ? s.substr(s.size() - most) : s;
  std::string out;
  // Taken as unsigned: a plain char above 7Fh may be negative, which would upset the range checks
  // and print as a long run of f digits.
  for (unsigned char c : t) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F) || (utf8 && c >= 0x80)) {
      out += char(c);
    } else if (c != '\r') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Puts a forked child's program on its way; never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // The arrays only borrow the strings' memory, which lasts until the new program replaces the
  // process; exec finds the end of each by its null pointer.
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  e.push_back(nullptr);
  execvpe(a[0], a.data(), e.data());
  // Leaves without the exit handlers and buffered output that the child has copied from the test.
  // 127 is the shell's code for a command not found.
  _exit(127);
}

// The test's environment without what would change how the board runs:
// its own option variables, a terminal size or type.
std::vector<std::string> ChildEnvironment(const std::string& term) {
  // TERM and LANG are taken out before they are added below, so that each occurs once. LC_ALL has
  // to go because it would override LANG.
  std::vector<std::string> env;
  for (char** p = environ; *p; ++p) {
    std::string_view v(*p);
    if (v.rfind("QFBBS_", 0) == 0 || v.rfind("LINES=", 0) == 0 || v.rfind("COLUMNS=", 0) == 0 ||
        v.rfind("TERM=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0 || v.rfind("LANG=", 0) == 0)
      continue;
    env.emplace_back(v);
  }
  env.push_back("TERM=" + term);
  env.push_back("LANG=C.UTF-8");
  return env;
}

}  // namespace

std::string BuildDir() {
  if (const char* d = std::getenv("QF_E2E_BINARY_DIR"); d && *d) return d;
  return QF_BINARY_DIR;
}

// --- BoardDir ---

BoardDir::BoardDir() {
  // mkdtemp writes the folder's real name over the six X's, in the string itself.
  std::string templ = (std::filesystem::temp_directory_path() / "qf-e2e-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
    return;
  }
  // Set before the script runs, so that the destructor removes the folder even when the
  // preparation fails.
  path_ = templ;
  Program prepare({"bash", std::string(QF_SOURCE_DIR) + "/scripts/prepare-board.sh", BuildDir(), path_}, "/");
  int rc = prepare.WaitExit();
  ok_ = rc == 0;
  if (!ok_) ADD_FAILURE() << "prepare-board.sh failed (" << rc << "): " << prepare.Received();
}

BoardDir::~BoardDir() {
  if (path_.empty()) return;
  // With an error code remove_all reports a failure there instead of throwing one out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that is missing or cannot be opened reads as an empty string.
std::string BoardDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void BoardDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool BoardDir::Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

// --- TextStream ---

namespace {
// Plain pointers, entered by the constructor and taken out by the destructor. There is no lock, so
// streams belong to one thread.
std::vector<TextStream*> g_streams;  // every stream alive, for Pump to drain
}  // namespace

TextStream::TextStream() { g_streams.push_back(this); }

TextStream::~TextStream() { std::erase(g_streams, this); }

// Takes what the other streams have first, so that a full buffer of one cannot hold up the board
// while the test waits on another. The own wait is cut to 50 ms, after which the callers' loops
// come round to the others again. False means that this stream has ended.
bool TextStream::Pump(int ms) {
  for (TextStream* other : g_streams) {
    if (other == this) continue;
    size_t had;
    // Read also returns true when nothing came, so only growth of the text tells that there may be
    // more; without that check a quiet stream would be read for ever.
    do had = other->seen_.size();
    while (other->Read(0) && other->seen_.size() > had);
  }
  return Read(std::min(ms, 50));
}

std::string TextStream::Shown() const { return Tail(seen_, utf8_); }

void TextStream::Fail(const std::string& what) const {
  ADD_FAILURE() << Name() << ": " << what << "\n----- last received -----\n" << Shown() << "\n-----";
}

// Searches from mark_ onwards and takes the text that comes first in the stream; at the same place
// the one listed first wins. The mark then moves behind the match, so the next wait sees only what
// follows, and text passed over on the way is not found again.
int TextStream::WaitForAny(const std::vector<std::string>& texts, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    size_t best = std::string::npos;
    int which = -1;
    for (size_t i = 0; i < texts.size(); ++i) {
      // A text not found gives npos, the largest value there is, so it never counts as earlier.
      size_t at = seen_.find(texts[i], mark_);
      if (at < best) {
        best = at;
        which = int(i);
      }
    }
    if (which >= 0) {
      mark_ = best + texts[size_t(which)].size();
      return which;
    }
    int left = MsLeft(deadline);
    bool alive = left > 0 && Pump(left);
    if (!alive) {
      // One more look at what came with the end.
      for (size_t i = 0; i < texts.size(); ++i)
        if (size_t at = seen_.find(texts[i], mark_); at != std::string::npos) {
          mark_ = at + texts[i].size();
          return int(i);
        }
      std::string wanted;
      for (const std::string& t : texts) wanted += (wanted.empty() ? "\"" : " or \"") + Tail(t, utf8_) + "\"";
      // With time left, the loop can have ended only because Pump reported the stream's end, so
      // the message says which of the two happened.
      Fail("waited " + std::string(left > 0 ? "(the other side is gone) " : "") + "for " + wanted);
      return -1;
    }
  }
}

bool TextStream::WaitFor(std::string_view text, int seconds) {
  return WaitForAny({std::string(text)}, seconds) == 0;
}

// Each character waits for its echo before the next goes out, so the first one the board drops or
// changes is where the test stops. Text echoed differently from how it was typed needs Paste.
bool TextStream::Type(std::string_view text, bool masked) {
  for (char c : text) {
    Key(std::string(1, c));
    if (!WaitFor(masked ? std::string("*") : std::string(1, c))) return false;
  }
  return true;
}

bool TextStream::Line(std::string_view text, bool masked) {
  if (!Type(text, masked)) return false;
  Key("\r");
  return true;
}

// BeforeKey lets a stream hold the key back for a while, as Board does; Send alone goes out at
// once.
void TextStream::Key(std::string_view key) {
  BeforeKey();
  Send(key);
}

// --- Board ---

Board::Board(const BoardDir& dir, ConsoleMode mode, std::vector<std::string> args)
    : dir_(dir), mode_(mode), args_(std::move(args)) {
  utf8_ = true;
}

Board::~Board() {
  Kill();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Every start gets a new terminal, new ports and empty records. The test keeps the slave side open
// as well: the last output can then still be read after the board has ended, and ConsoleModes can
// still ask for the settings.
bool Board::Spawn() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  // Programs started later do not inherit these two; the board's own copies on 0, 1 and 2 come
  // from dup2, which does not carry the flag over.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // The settings before the board has had a chance to change them.
  tcgetattr(slave_, &original_);
  // Another process can take the port between this moment and the board's listening on it, which
  // is why Start tries again.
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {BuildDir() + "/qfbbs",
                                   mode_ == ConsoleMode::Tty ? "--console=tty" : "--console=plain",
                                   "--listen=127.0.0.1:" + std::to_string(port_)};
  for (const std::string& a : args_) {
    // A bare "--web" stands for a web listener on a free port, filled in here; other arguments
    // pass unchanged.
    if (a != "--web") {
      argv.push_back(a);
      continue;
    }
    webPort_ = FreeLoopbackPort();
    argv.push_back("--web=127.0.0.1:" + std::to_string(webPort_));
  }
  std::vector<std::string> env = ChildEnvironment("screen");
  // Output of an earlier attempt must not count as this one's, neither in Start's checks nor in a
  // later wait.
  seen_.clear();
  mark_ = 0;
  screen_ = ScreenModel();
  reaped_ = false;
  exitStatus_ = -1;
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // Makes the board leader of a session and of a process group numbered like itself. The next
    // call needs the session to make the pty its controlling terminal, and the kills of -pid_ need
    // the group.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (chdir(dir_.Path().c_str()) != 0) _exit(126);
    Exec(argv, env);
  }
  return true;
}

// Makes up to five attempts, but only a port that could not be listened on leads to another; a
// different failure would only repeat itself. The loop waits for six characters because "qfbbs:"
// is that long: only then can an error line be told from normal output, and after an error line it
// waits for the process to end.
bool Board::Start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!Spawn()) return false;
    // The listener is made before the console says anything, so the first
    // output other than an error tells that the port was ours.
    auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (Running() && MsLeft(deadline) > 0 && (seen_.size() < 6 || seen_.rfind("qfbbs:", 0) == 0)) Pump(50);
    if (Running()) return true;
    // Collects the rest of the error text, which decides below whether another attempt is made.
    while (Pump(50)) {
    }
    if (seen_.find("cannot listen") == std::string::npos) break;
  }
  Fail("the board did not start");
  return false;
}

// The new model and the mark are in place before the size changes, so what the board draws in
// answer lands on a screen of the right size and later waits pass over the old output.
void Board::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = uint16_t(rows);
  ws.ws_col = uint16_t(cols);
  screen_ = ScreenModel(rows, cols);
  mark_ = seen_.size();
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool Board::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Looked at without reaping first: while the ended board is not waited
  // for, its process group id cannot pass to another process, so the kill
  // that leaves no stray program of its group behind hits only its own.
  siginfo_t info{};
  // When nothing has ended, waitid with WNOHANG also returns 0 and leaves the process number at
  // zero, so the number has to be compared too.
  if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) return true;
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  exitStatus_ = status;
  return false;
}

// True means that it is worth reading again, not that something came.
bool Board::Read(int ms) {
  if (master_ < 0) return false;
  // Asked before the poll: if the board has ended by now, all it wrote is already in the buffer,
  // and if it ends just after, the next call takes the rest. Asked afterwards, its last lines
  // could be missed.
  bool alive = Running();
  // After the end only what is still buffered is taken, without waiting.
  pollfd p{master_, POLLIN, 0};
  int wait = alive ? std::min(ms, 100) : 0;
  if (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      seen_.append(buf, size_t(n));
      if (mode_ == ConsoleMode::Tty) screen_.Feed(std::string_view(buf, size_t(n)));
      return true;
    }
  }
  return alive;
}

int Board::WaitExit(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Running() && MsLeft(deadline) > 0) Pump(100);
  // The board has ended, but its last output may still be in the terminal; it is read until
  // nothing is left, so tests can search all of it.
  while (!Running() && Pump(0)) {
  }
  if (!reaped_) {
    Fail("the board did not end");
    Kill();
    return -1;
  }
  // An end by a signal gives -1 as well, as does a board that did not end in time.
  return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
}

// Goes to the board alone, not to its group as Kill does, so what becomes of the programs it
// started is left to the board. Once the board is reaped nothing is sent, as its number may belong
// to another process.
void Board::Signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

void Board::Kill() {
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  exitStatus_ = status;
}

// A partial write goes on where it stopped. When the write is interrupted or finds no room, the
// board's output is read meanwhile, so a board stuck on its own writing can get back to reading.
void Board::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else {
      Pump(10);
    }
  }
}

// F1 to F4 are ESC O P to ESC O S; F5 and F6 have the numbered form, which leaves out 16. Any
// other number sends nothing.
void Board::FunctionKey(int n) {
  static const char* const kKeys[] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~"};
  if (n >= 1 && n <= 6) Key(kKeys[n - 1]);
}

// Spends the gap pumping instead of sleeping, so output keeps being taken while the key waits.
void Board::BeforeKey() {
  constexpr int kKeyGapMs = 50;
  auto until = Clock::now() + std::chrono::milliseconds(kKeyGapMs);
  while (MsLeft(until) > 0 && Pump(MsLeft(until))) {
  }
}

// Looks at the whole screen as it stands and does not use the mark, so text still there from an
// earlier step satisfies it at once.
bool Board::WaitForScreen(std::string_view text, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (screen_.Text().find(text) != std::string::npos) return true;
    int left = MsLeft(deadline);
    if (left == 0 || !Pump(left)) {
      if (screen_.Text().find(text) != std::string::npos) return true;
      Fail("waited for \"" + std::string(text) + "\" on the screen");
      return false;
    }
  }
}

std::string Board::Shown() const { return mode_ == ConsoleMode::Tty ? screen_.Text() : TextStream::Shown(); }

termios Board::ConsoleModes() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return t;
}

// --- Caller ---

Caller::Caller(int port) {
  auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  while (fd_ < 0) {
    // A new socket for each attempt, because one whose connect has failed is not reliably usable
    // again.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fd_ = fd;
      // Non-blocking only from here on: the connect itself may wait, while later sends and
      // receives must return so that their loops can watch the time.
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
      break;
    }
    close(fd);
    if (MsLeft(deadline) == 0) {
      ADD_FAILURE() << "caller: cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
      break;
    }
    poll(nullptr, 0, 100);  // the listener is not up yet
  }
}

Caller::~Caller() { Close(); }

void Caller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Escapes data for the telnet line. SendWire takes bytes already in wire form, such as the
// negotiation replies in Read, which a second escaping would turn into data.
void Caller::Send(std::string_view bytes) { SendWire(TelnetClient::Escape(bytes)); }

void Caller::SendWire(const std::string& wire) {
  size_t done = 0;
  while (done < wire.size() && fd_ >= 0) {
    // Without MSG_NOSIGNAL, writing to a line the board has hung up would end the whole test
    // program with SIGPIPE.
    ssize_t n = send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

bool Caller::Read(int ms) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, std::min(ms, 100)) <= 0) return true;
  unsigned char buf[8192];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n > 0) {
    std::string replies;
    // Separates the caller's text from telnet's negotiation: the text goes to seen_, and the
    // answers due go back on the line at once.
    telnet_.Take(buf, size_t(n), seen_, replies);
    if (!replies.empty()) SendWire(replies);
    return true;
  }
  // Zero is an orderly hang-up; an error such as a reset connection counts as the end too.
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    eof_ = true;
    return false;
  }
  return true;
}

// Text that arrives before the hang-up is kept in seen_, where a test can still look for it. After
// the caller's own Close this returns true at once.
bool Caller::WaitClosed(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (MsLeft(deadline) > 0)
    if (!Pump(MsLeft(deadline))) return true;
  Fail("the board did not hang up");
  return false;
}

// --- Program ---

Program::Program(const std::vector<std::string>& argv, const std::string& dir, const std::string& input) {
  int out[2], in[2];
  // Close-on-exec on all four ends: another child holding a copy of a write end would keep the
  // reader from ever seeing the end.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Small enough for the pipe: written whole before the program starts.
  if (input.size() > 60000 || write(in[1], input.data(), input.size()) != ssize_t(input.size()))
    ADD_FAILURE() << "input too long for the pipe";
  // With the writing end closed before the fork, the program finds the end of its input right
  // after the given text, or at once when there is none.
  close(in[1]);
  std::vector<std::string> env = ChildEnvironment("dumb");
  pid_ = fork();
  if (pid_ == 0) {
    // Done here and again in the parent, so that the group exists whichever of the two runs first,
    // both for the program's own children and for a kill of -pid_.
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    dup2(in[0], 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    Exec(argv, env);
  }
  // As long as the test held this end itself, Read would never meet the end of the output.
  close(out[1]);
  close(in[0]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out[0]);
    return;
  }
  setpgid(pid_, pid_);
  out_ = out[0];
  name_ = argv.empty() ? "program" : argv[0];
}

Program::~Program() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ >= 0) close(out_);
}

// Closes out_ at the end of the output, and WaitExit takes the closed descriptor as the sign that
// the program is done. A poll that times out or is interrupted counts as nothing yet.
bool Program::Read(int ms) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    seen_.append(buf, size_t(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  close(out_);
  out_ = -1;
  return false;
}

// Waits for the output to close, not for the process, so a background child that holds the pipe
// keeps it waiting. Reading all along also lets a program with much output finish instead of
// blocking on a full pipe. On a timeout the destructor does the killing.
int Program::WaitExit(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (MsLeft(deadline) > 0 && Pump(MsLeft(deadline))) {
  }
  if (out_ >= 0 || pid_ <= 0) {
    Fail("did not end in time");
    return -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- BrowserCaller ---

namespace {

// The program's path when it is on PATH, else empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current directory, as in the shell.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string BrowserPath() {
  std::string p = OnPath("chromium");
  return p.empty() ? OnPath("chromium-browser") : p;
}

std::string NodeModules() { return BuildDir() + "/web/node_modules"; }

// Two digits a byte, so that any byte, even a line feed, fits into a command of one line: "A" and
// CR become 410d.
std::string Hex(std::string_view bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A single digit left at the end is ignored; a pair that does not begin with a hex digit makes
// stoi throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace

// An empty result means that all three are there; otherwise it is the reason, naming the first one
// missing.
std::string BrowserCaller::Missing() {
  if (BrowserPath().empty()) return "no chromium on PATH (scripts/install-deps.sh installs Debian's chromium)";
  if (OnPath("node").empty()) return "no node on PATH (scripts/install-deps.sh installs nodejs)";
  if (access((NodeModules() + "/puppeteer-core/package.json").c_str(), R_OK) != 0)
    return "no puppeteer-core in " + NodeModules() + " (the build installs it with npm)";
  return "";
}

BrowserCaller::BrowserCaller(const std::string& url, const std::string& profileDir, const std::string& window) {
  utf8_ = true;
  // Its commands go on a socket, not a pipe: a driver that has died then
  // fails the test with its error instead of killing it with SIGPIPE.
  int toChild[2], fromChild[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> argv = {OnPath("node"), std::string(QF_SOURCE_DIR) + "/tests/e2e/web/browser_caller.js",
                                   NodeModules(), url, BrowserPath(), profileDir};
  if (!window.empty()) argv.push_back(window);
  std::vector<std::string> env = ChildEnvironment("dumb");
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    Exec(argv, env);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  // Repeats the child's own call, so the group is there for the destructor's kill even if the
  // child has not run yet.
  setpgid(pid_, pid_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready_ && !gone_ && std::chrono::steady_clock::now() < deadline) Pump(100);
  if (!ready_) Fail("the browser did not open the page");
}

BrowserCaller::~BrowserCaller() {
  if (pid_ > 0) {
    Command("quit");
    // The driver closes the browser on its way out; a stuck one is killed.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      // A negative result means there is no such child left to wait for, which is as good as its
      // end.
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || r < 0) {
        pid_ = -1;
        break;
      }
      // Goes on taking the driver's output while it shuts down, so it does not block on a full
      // pipe.
      Read(100);
    }
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

// The line feed marks the end of a command, so the line itself must not contain one; Send passes
// its keys in hex for that reason.
void BrowserCaller::Command(const std::string& line) {
  if (in_ < 0) return;
  std::string l = line + "\n";
  size_t off = 0;
  while (off < l.size()) {
    ssize_t n = send(in_, l.data() + off, l.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    off += size_t(n);
  }
}

void BrowserCaller::Send(std::string_view bytes) { Command("keys " + Hex(bytes)); }

void BrowserCaller::TakeLine(const std::string& line) {
  if (line.rfind("rx ", 0) == 0) {
    // The text without its colour sequences, which the page's cells show.
    for (char c : Unhex(std::string_view(line).substr(3))) {
      // The states are 0 for text, 1 after an ESC and 2 inside a sequence begun by ESC [, which
      // ends with a byte from 40h to 7Eh. Of ESC [1;31mHi only "Hi" is kept, since the m closes
      // the sequence. The state is a member, so a sequence spread over two rx lines is removed as
      // well.
      if (escape_ == 0 && c == '\x1b') {
        escape_ = 1;
      } else if (escape_ == 1) {
        escape_ = c == '[' ? 2 : 0;
      } else if (escape_ == 2) {
        if (c >= 0x40 && c <= 0x7E) escape_ = 0;
      } else {
        seen_ += c;
      }
    }
  } else if (line.rfind("msg ", 0) == 0) {
    messages_.push_back(line.substr(4));
  } else if (line == "closed") {
    closed_ = true;
  } else if (line == "ready") {
    ready_ = true;
  } else if (line.rfind("error", 0) == 0) {
    ADD_FAILURE() << "browser: " << line;
  } else {
    // What is none of the known events is an answer to a command, kept for Ask and Files.
    replies_.push_back(line);
  }
}

bool BrowserCaller::Read(int ms) {
  if (out_ < 0 || gone_) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    gone_ = true;
    return false;
  }
  // A read can end in the middle of a line; the beginning waits in partial_ until its line feed
  // comes, so TakeLine sees whole lines only.
  partial_.append(buf, size_t(n));
  size_t nl;
  while ((nl = partial_.find('\n')) != std::string::npos) {
    TakeLine(partial_.substr(0, nl));
    partial_.erase(0, nl + 1);
  }
  return true;
}

// Drops old replies first, so that an earlier answer of the same kind is not taken for this one.
// The result is what follows the answer's word and one blank: "shot done" asked for as "shot"
// gives "done", and a bare "shot" gives an empty string, which a missing answer gives too.
std::string BrowserCaller::Ask(const std::string& command, const std::string& answer, int seconds) {
  replies_.clear();
  Command(command);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& r : replies_)
      if (r.rfind(answer, 0) == 0) return r.substr(std::min(r.size(), answer.size() + 1));
    if (!Pump(50) && gone_) break;
  }
  ADD_FAILURE() << "browser: no answer to " << command;
  return "";
}

// Asks again until the whole status equals the text; containing it is not enough.
bool BrowserCaller::WaitStatus(std::string_view text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    last = Status();
    if (last == text) return true;
    Pump(100);
  }
  ADD_FAILURE() << "browser: status still \"" << last << "\", not \"" << text << "\"";
  return false;
}

std::string BrowserCaller::Status() { return Ask("status", "status"); }

std::vector<std::string> BrowserCaller::ScreenRows() {
  // The screen comes in hex because its rows are separated by line feeds, which would otherwise
  // cut the answer into several lines.
  std::string text = Unhex(Ask("screen", "screen"));
  std::vector<std::string> rows;
  std::stringstream s(text);
  std::string row;
  while (std::getline(s, row, '\n')) rows.push_back(row);
  return rows;
}

std::vector<std::pair<int, std::string>> BrowserCaller::Cells(std::string_view glyph) {
  std::stringstream s(Ask("cells " + std::string(glyph), "cells"));
  std::vector<std::pair<int, std::string>> cells;
  std::string item;
  while (s >> item) {
    // An item "12:x" becomes the pair 12 and "x", cut at the first colon; one without a colon is
    // passed over.
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    cells.emplace_back(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
  }
  return cells;
}

std::vector<std::string> BrowserCaller::Files(const std::vector<std::string>& paths) {
  std::string command = "files";
  for (const std::string& p : paths) command += " " + p;
  // The file lines arrive before "files done" and stay in replies_, where the loop below collects
  // them. They come out in the order of the paths asked for, and a path without a line adds
  // nothing, so the result can be shorter. Paths are separated by blanks and so cannot contain
  // any.
  Ask(command, "files done");
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    for (const std::string& r : replies_)
      if (r.rfind("file " + p + " ", 0) == 0) out.push_back(r.substr(6 + p.size()));
  }
  return out;
}

int BrowserCaller::ForeignRequests() {
  std::string r = Ask("foreign", "foreign");
  // No answer gives -1, so that it cannot pass for a count of zero.
  return r.empty() ? -1 : std::stoi(r);
}

bool BrowserCaller::Screenshot(const std::string& path) { return Ask("shot " + path, "shot") == "done"; }

// Sends the command without waiting for an answer, unlike Tap, so the effect has to be awaited by
// other means.
void BrowserCaller::Click(const std::string& selector) { Command("click " + selector); }

bool BrowserCaller::SetViewport(int width, int height) {
  return Ask("viewport " + std::to_string(width) + " " + std::to_string(height), "viewport") == "done";
}

std::map<std::string, double> BrowserCaller::Fit() {
  std::map<std::string, double> fit;
  std::istringstream in(Ask("fit", "fit"));
  std::string pair;
  while (in >> pair) {
    size_t eq = pair.find('=');
    // Takes pairs of the form name=value; a value that does not begin with a number reads as 0.
    if (eq != std::string::npos) fit[pair.substr(0, eq)] = std::strtod(pair.c_str() + eq + 1, nullptr);
  }
  return fit;
}

std::string BrowserCaller::Tap(const std::string& selector) { return Ask("tap " + selector, "tap"); }

std::string BrowserCaller::Title() { return Ask("title", "title"); }
