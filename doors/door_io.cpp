// Terminal I/O of the door programs: raw mode, colour, keys, lines, time.
#include "doors/door_io.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_signalled = 0;  // SIGHUP or SIGTERM seen
bool g_lineDead = false;                // a read or write found the line gone
bool g_ansi = false;
bool g_rawMode = false;
termios g_savedTermios{};
bool g_hasDeadline = false;
Clock::time_point g_deadline;
// Input decoding: the byte before was CR (so LF or NUL after it is dropped),
// and where we are in an escape sequence (1 after ESC, 2 inside ESC [ or ESC O).
bool g_afterCr = false;
int g_escapeState = 0;
std::mt19937 g_random{std::random_device{}()};

// PC colour n as the board sends it: 0-7 reset then foreground, 8-15 bold.
const char* const kAnsiColour[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};

void OnSignal(int) { g_signalled = 1; }

void WriteAll(std::string_view bytes) {
  while (!bytes.empty() && !DoorHungUp()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      g_lineDead = true;  // EIO on a hung-up pty, EPIPE, or anything else
    }
  }
}

void InstallSignals() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll must wake up
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Milliseconds to wait for input: -1 for ever, 0 when the time is up.
int PollTimeout() {
  if (!g_hasDeadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// One byte from the terminal, or kKeyHangUp / kKeyTimeUp.
int ReadByte() {
  for (;;) {
    if (DoorHungUp()) return kKeyHangUp;
    if (DoorTimeUp()) return kKeyTimeUp;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, PollTimeout());
    if (r < 0) {
      if (errno == EINTR) continue;
      g_lineDead = true;
      continue;
    }
    if (r == 0) continue;  // deadline reached; the test at the top says so
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    g_lineDead = true;  // end of file or EIO: the caller is gone
  }
}

void RestoreAtExit() { DoorEnd(); }

}  // namespace

void DoorBegin(bool ansi, int minutesAllowed) {
  g_ansi = ansi;
  InstallSignals();
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedTermios) == 0) {
    termios raw = g_savedTermios;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
      g_rawMode = true;
      static bool registered = false;
      if (!registered) atexit(RestoreAtExit);
      registered = true;
    }
  }
  g_hasDeadline = minutesAllowed >= 0;
  if (g_hasDeadline) g_deadline = Clock::now() + std::chrono::minutes(minutesAllowed);
}

void DoorEnd() {
  if (!g_rawMode) return;
  g_rawMode = false;
  // A hung-up terminal refuses this; there is nothing left to restore then.
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
}

bool DoorHungUp() { return g_lineDead || g_signalled; }

bool DoorTimeUp() { return g_hasDeadline && Clock::now() >= g_deadline; }

int DoorMinutesLeft() {
  if (!g_hasDeadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::seconds>(g_deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>((left + 59) / 60);
}

std::string DoorRenderColours(std::string_view text, bool ansi) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c <= 0x8F) {
      if (ansi) out += kAnsiColour[c - 0x80];
    } else {
      out += ch;
    }
  }
  return out;
}

void DoorPrint(std::string_view text) { WriteAll(DoorRenderColours(text, g_ansi)); }

void DoorPrintLn(std::string_view text) {
  std::string line = DoorRenderColours(text, g_ansi);
  line += "\r\n";
  WriteAll(line);
}

int DoorGetKey() {
  for (;;) {
    int c = ReadByte();
    if (c < 0) return c;
    bool afterCr = g_afterCr;
    g_afterCr = false;
    if (g_escapeState == 2) {  // inside ESC [ ... : swallow up to the final byte
      if (c >= 0x40 && c <= 0x7E) g_escapeState = 0;
      continue;
    }
    if (g_escapeState == 1) {
      g_escapeState = 0;
      if (c == '[' || c == 'O') {
        g_escapeState = 2;
        continue;
      }
    }
    if (c == 0x1B) {
      g_escapeState = 1;
      continue;
    }
    if ((c == '\n' || c == 0) && afterCr) continue;  // CR LF and CR NUL are one Enter
    if (c == '\r') {
      g_afterCr = true;
      return kKeyEnter;
    }
    if (c == '\n') return kKeyEnter;
    if (c == 0) continue;
    return c;
  }
}

int DoorGetChoice(std::string_view choices) {
  for (;;) {
    int c = DoorGetKey();
    if (c < 0) return c;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != 0 && choices.find(static_cast<char>(c)) != std::string_view::npos) {
      if (c == kKeyEnter) {
        DoorPrintLn();
      } else {
        DoorPrintLn(std::string(1, static_cast<char>(c)));
      }
      return c;
    }
  }
}

bool DoorGetLine(std::string& line, std::size_t maxLength) {
  line.clear();
  for (;;) {
    int c = DoorGetKey();
    if (c < 0) return false;
    if (c == kKeyEnter) {
      DoorPrintLn();
      return true;
    }
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        DoorPrint("\b \b");
      }
    } else if (c >= 0x20 && c < 0x7F && line.size() < maxLength) {
      line += static_cast<char>(c);
      DoorPrint(std::string(1, static_cast<char>(c)));
    }
  }
}

int DoorRandom(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_random); }

bool DoorChance(int percent) { return DoorRandom(1, 100) <= percent; }
