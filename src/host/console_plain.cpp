// Plain console: text out, keys in, no screen drawing.
#include "host/console_plain.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "host/cp437.h"

namespace {

// After a look at the descriptor that found nothing, this many key tests
// go by without one: the board tests for a key after every character it
// writes, and each look is a system call. A key typed meanwhile still wakes
// an idle board at once through the descriptor the idle loop watches, and a
// busy one finds it within this many characters.
constexpr int kQuietKeyTests = 64;

void WriteAll(int fd, const char* s, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, s + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // output gone: nothing sensible left to do with it
    done += size_t(n);
  }
}

// The UTF-8 of a byte's glyph at out (at most three bytes); its length.
[[gnu::noinline]] size_t PutGlyph(char* out, uint8_t c) {
  std::string glyph;
  AppendCp437Utf8(glyph, c);
  std::memcpy(out, glyph.data(), glyph.size());
  return glyph.size();
}

}  // namespace

PlainConsole::PlainConsole(int in, int out) : in_(in), out_(out) { TakeTerminal(); }

PlainConsole::~PlainConsole() {
  Shutdown();
  if (RoomIsMine()) ConOfferTextRoom(nullptr, nullptr);
}

bool PlainConsole::RoomIsMine() const { return ConTextRoomIn(pending_, pending_ + kOutBlock); }

void PlainConsole::Gather() {
  if (RoomIsMine()) pendingLen_ = size_t(ConTextRoomAt() - pending_);
}

void PlainConsole::Offer() {
  if (ConBackend() == this) ConOfferTextRoom(pending_ + pendingLen_, pending_ + kOutBlock - 1);
}

// A terminal on standard input would echo each key a second time and hold
// it until Enter; the console echoes and edits itself, so both are turned
// off. ^C, ^Z and ^\ are keys for the board as on the PC's console, not
// signals: the SysOp ends the board with F1 (or SIGTERM from outside).
void PlainConsole::TakeTerminal() {
  if (!isatty(in_) || tcgetattr(in_, &saved_) != 0) return;
  termios t = saved_;
  t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSANOW, &t) == 0) haveTermios_ = true;
}

void PlainConsole::GiveBackTerminal() {
  if (haveTermios_) tcsetattr(in_, TCSANOW, &saved_);
  haveTermios_ = false;
}

void PlainConsole::PollKeys() {
  if (suspended_) return;  // a child's keys are the child's
  // Refresh(false) draws nothing here: the key tests spared are exact. At
  // the input's end no key comes any more.
  if (eof_ || !ReadKeys()) ConSpareKeyTests(kQuietKeyTests);
}

void PlainConsole::KeysWaiting() {
  ConSpareKeyTests(0);
  ReadKeys();
}

bool PlainConsole::ReadKeys() {
  if (eof_ || suspended_) return false;
  // Only what is there now: poll says so before each read, so the read never
  // blocks and the descriptor's flags (shared with a child) stay as they are.
  pollfd p{in_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
  uint8_t buf[256];
  ssize_t n = read(in_, buf, sizeof buf);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) eof_ = true;
    return true;
  }
  if (n == 0) {
    eof_ = true;  // no more keys will ever come
    return true;
  }
  keys_.clear();
  decoder_.Feed(buf, size_t(n), keys_);
  decoder_.EndOfRead(keys_);
  ConTypeKeys(keys_);
  return true;
}

void PlainConsole::WindowChar(uint8_t c) {
  Gather();
  if (c >= 0x20 && c < 0x7F) {
    pending_[pendingLen_++] = char(c);  // most of it: plain ASCII, as is
  } else {
    switch (c) {
      case 10: pending_[pendingLen_++] = '\n'; break;
      case 13: return;
      case 8: pending_[pendingLen_++] = '\b'; break;
      case 7: pending_[pendingLen_++] = '\a'; break;
      case 0: return;
      default: pendingLen_ += PutGlyph(pending_ + pendingLen_, c);
    }
  }
  if (pendingLen_ >= kOutBlock) {
    WritePending();
  } else {
    Offer();
  }
}

void PlainConsole::WriteOut() {
  Gather();
  WritePending();
}

void PlainConsole::WritePending() {
  if (pendingLen_ > 0) WriteAll(out_, pending_, pendingLen_);
  pendingLen_ = 0;
  Offer();
}

// Forced before the machine sleeps and after a child program: what was
// written is out before anything waits.
void PlainConsole::Refresh(bool force) {
  if (force) WriteOut();
}

void PlainConsole::Suspend() {
  WriteOut();
  suspended_ = true;
  GiveBackTerminal();
}

void PlainConsole::Resume() {
  suspended_ = false;
  ConSpareKeyTests(0);  // the terminal is ours again: the next key test looks
  TakeTerminal();
}

void PlainConsole::Shutdown() {
  WriteOut();
  GiveBackTerminal();
}
