// ncursesw renderer and keyboard for the SysOp's terminal.
#define NCURSES_WIDECHAR 1
#include "host/console_tty.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

constexpr int kCols = 80, kRows = 25;
constexpr int64_t kMinFrameUs = 15000;
// After a look at the terminal that found no input, this many key tests go
// by without one: the board tests for a key after every character it
// writes, and each look is a system call. A key typed meanwhile still wakes
// an idle board at once through the descriptor the idle loop watches, and a
// busy one finds it within this many characters.
constexpr int kQuietKeyTests = 64;
// Likewise an unforced refresh looks at the clock for its frame interval
// only every this many times: the screen is drawn in full before the
// process sleeps anyway.
constexpr int kQuietRefreshes = 16;

// The PC palette on a 256-colour terminal: black, blue, green, cyan, red,
// magenta, brown, light grey, then the bright eight.
constexpr short k256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                            240, 63, 83, 87, 203, 207, 227, 231};
// PC colour order (blue first) to the terminal's (red first).
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                            COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short TermColour(int pc, int colours) {
  if (colours >= 256) return k256[pc];
  if (colours >= 16) return short(kAnsi[pc & 7] + (pc & 8));
  return kAnsi[pc & 7];
}

// Cursor shape to curs_set visibility: 0 hidden, 1 underline, 2 block.
int Visibility(uint16_t shape) {
  if (shape & 0x2000) return 0;
  int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
  return end - start >= 3 ? 2 : 1;
}

// Text broken at blanks into lines of at most width columns (a word longer
// than that is cut); kGlue binds two words as a blank that never breaks.
constexpr char kGlue = '\x1f';
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto put = [&](std::string w) {
    for (char& c : w) c = c == kGlue ? ' ' : c;
    if (!line.empty() && int(line.size() + 1 + w.size()) > width) lines.push_back(std::move(line)), line.clear();
    while (int(w.size()) > width) lines.push_back(w.substr(0, size_t(width))), w.erase(0, size_t(width));
    line += line.empty() ? w : " " + w;
  };
  for (char c : text + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      put(std::move(word));
      word.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string SizeText(int cols, int rows) {
  return std::to_string(cols) + kGlue + "x" + kGlue + std::to_string(rows);
}

// A new terminal size: the curses library's own SIGWINCH handler notes it
// for its next key read, and this one, run before it, tells the idle loop
// that a key read is due (the key descriptor shows nothing).
volatile sig_atomic_t resized = 0;
struct sigaction cursesWinch {};

void OnWinch(int sig) {
  resized = 1;
  if (cursesWinch.sa_flags & SA_SIGINFO) {
    if (cursesWinch.sa_sigaction) cursesWinch.sa_sigaction(sig, nullptr, nullptr);
  } else if (cursesWinch.sa_handler != SIG_DFL && cursesWinch.sa_handler != SIG_IGN) {
    cursesWinch.sa_handler(sig);
  }
}

}  // namespace

TtyConsole::TtyConsole(int inFd, int outFd, std::string term) : in_(inFd), out_(outFd), term_(std::move(term)) {}

TtyConsole::~TtyConsole() { Shutdown(); }

bool TtyConsole::KeysPending() const { return resized && started_ && !suspended_; }

bool TtyConsole::Start() {
  if (started_) return true;
  if (!isatty(in_) || !isatty(out_)) return false;
  // Glyphs go out as UTF-8; a C locale would turn them all into '?'.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  FILE* in = stdin;
  FILE* out = stdout;
  if (in_ != 0 || out_ != 1) {
    inFile_ = fdopen(dup(in_), "r");
    outFile_ = fdopen(dup(out_), "w");
    if (!inFile_ || !outFile_) {
      Shutdown();
      return false;
    }
    in = inFile_;
    out = outFile_;
  }
  screen_ = newterm(term_.empty() ? nullptr : term_.c_str(), out, in);
  if (!screen_) {
    Shutdown();
    return false;
  }
  started_ = true;
  // Once: a later start (an attached console's) finds it in place, and
  // must not take it for the library's own handler to call.
  struct sigaction now {};
  if (sigaction(SIGWINCH, nullptr, &now) == 0 && now.sa_handler != OnWinch) {
    struct sigaction winch {};
    winch.sa_handler = OnWinch;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, &cursesWinch);
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  SetUpColours();
  clear();
  Refresh(true);
  return true;
}

void TtyConsole::SetUpColours() {
  colours_ = 0;
  if (!has_colors() || start_color() == ERR) return;
  int want = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : 8;
  // One pair per foreground and background; black on black shows as a
  // blank, so pair 0 (the terminal's default) is never needed.
  int pairs = want == 8 ? 64 : 128;
  if (COLOR_PAIRS < pairs) {
    if (COLOR_PAIRS < 64) return;
    want = 8;
    pairs = 64;
  }
  colours_ = want;
  int fgs = want == 8 ? 8 : 16;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < fgs; ++fg) {
      int pair = bg * fgs + fg;
      if (pair) init_pair(short(pair), TermColour(fg, want), TermColour(bg, want));
    }
}

// curses attributes and colour pair of a PC attribute byte; mono is the
// monochrome adapter's meaning of the byte (underline, bright, reverse).
int TtyConsole::CellAttributes(uint8_t attr, bool mono, short& pair) const {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  int a = A_NORMAL;
  pair = 0;
  if (mono) {
    if (bg == 7 && (fg & 7) == 0) a |= A_REVERSE;
    else if ((fg & 7) == 1) a |= A_UNDERLINE;
    if (fg & 8) a |= A_BOLD;
    if (colours_) pair = 7;  // light grey on black in either pair layout
    return a;
  }
  if (fg == bg) fg = bg == 7 ? 0 : 7;  // invisible text: the glyph is drawn as a blank
  if (colours_ == 0) {
    if (bg) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
    return a;
  }
  if (colours_ == 8) {
    if (fg & 8) a |= A_BOLD;
    pair = short(bg * 8 + (fg & 7));
  } else {
    pair = short(bg * 16 + fg);
  }
  return a;
}

// A terminal smaller than the screen: a notice of the size needed instead
// of a screen cut short, wrapped to the terminal, the size it needs first so
// that it shows on the smallest. Drawn once per size; the board goes on
// meanwhile.
void TtyConsole::DrawTooSmall() {
  if (noticeRows_ == LINES && noticeCols_ == COLS) return;
  noticeRows_ = LINES;
  noticeCols_ = COLS;
  const std::string paragraphs[] = {
      "The board's console needs a terminal of at least " + SizeText(kCols, kRows) + ".",
      "This one is " + SizeText(COLS, LINES) + ".",
      "The board goes on; its screen comes back when the terminal is large enough.",
      "(A terminal that cannot grow: start the board with --console=plain.)",
  };
  std::vector<std::string> lines;
  for (const std::string& p : paragraphs) {
    for (std::string& l : Wrap(p, COLS)) lines.push_back(std::move(l));
  }
  erase();
  attrset(A_NORMAL);
  const int count = int(lines.size());
  int top = LINES > count ? (LINES - count) / 2 : 0;
  for (int i = 0; i < count && top + i < LINES; ++i) {
    int width = int(lines[i].size());
    int left = COLS > width ? (COLS - width) / 2 : 0;
    mvaddnstr(top + i, left, lines[i].c_str(), COLS - left);
  }
  curs_set(0);
  refresh();
}

void TtyConsole::Draw() {
  if (LINES < kRows || COLS < kCols) {
    DrawTooSmall();
    shadowValid_ = false;
    drawnWrites_ = VideoWriteCount();
    return;
  }
  if (noticeRows_ >= 0) {
    noticeRows_ = noticeCols_ = -1;
    erase();
  }
  // A larger terminal shows the screen in its middle.
  int top = (LINES - kRows) / 2, left = (COLS - kCols) / 2;
  uint16_t seg = VideoTextSegment();
  const uint8_t* mem = VideoMemory(seg);
  bool mono = VideoModeNow() == 7;
  if (seg != shadowSeg_) shadowValid_ = false;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      int i = (r * kCols + c) * 2;
      if (shadowValid_ && shadow_[i] == mem[i] && shadow_[i + 1] == mem[i + 1]) continue;
      uint8_t ch = mem[i], attr = mem[i + 1];
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      if (!mono && fg == bg) ch = ' ';
      short pair;
      int a = CellAttributes(attr, mono, pair);
      wchar_t glyph[2] = {wchar_t(Cp437ToUnicode(ch)), 0};
      cchar_t cc;
      setcchar(&cc, glyph, attr_t(a), pair, nullptr);
      mvadd_wch(top + r, left + c, &cc);
    }
  std::memcpy(shadow_, mem, sizeof shadow_);
  shadowSeg_ = seg;
  shadowValid_ = true;

  int row, col;
  ConCursorPos(row, col);
  uint16_t shape = ConCursorShape();
  bool visible = row < kRows && col < kCols;
  curs_set(visible ? Visibility(shape) : 0);
  if (visible) move(top + row, left + col);
  refresh();
  drawnWrites_ = VideoWriteCount();
  drawnRow_ = row;
  drawnCol_ = col;
  drawnShape_ = shape;
}

void TtyConsole::Refresh(bool force) {
  if (!started_ || suspended_) return;
  int row, col;
  ConCursorPos(row, col);
  if (shadowValid_ && drawnWrites_ == VideoWriteCount() && row == drawnRow_ && col == drawnCol_ &&
      drawnShape_ == ConCursorShape())
    return;
  if (!force && shadowValid_) {
    if (quietRefreshes_ > 0) {
      --quietRefreshes_;
      return;
    }
    quietRefreshes_ = kQuietRefreshes;
  }
  int64_t now = PcNowUs();
  if (!force && shadowValid_ && now - lastDrawUs_ < kMinFrameUs) return;
  lastDrawUs_ = now;
  Draw();
}

void TtyConsole::PollKeys() {
  if (!started_ || suspended_) return;
  if (quietTests_ > 0) {
    --quietTests_;
    return;
  }
  if (!ReadKeys()) quietTests_ = kQuietKeyTests;
}

void TtyConsole::KeysWaiting() {
  quietTests_ = 0;
  ReadKeys();
}

bool TtyConsole::ReadKeys() {
  if (!started_ || suspended_) return false;
  resized = 0;
  bool any = false;
  std::string keys;
  wint_t wch;
  int r;
  while ((r = wget_wch(stdscr, &wch)) != ERR) {
    any = true;
    if (r == KEY_CODE_YES) {
      int k = int(wch);
      if (k >= KEY_F(1) && k <= KEY_F(12)) {
        decoder_.FeedNamed(NamedKey(int(NamedKey::F1) + k - KEY_F(1)), keys);
      } else if (k >= KEY_F(13) && k <= KEY_F(22)) {
        decoder_.FeedNamed(NamedKey(int(NamedKey::ShiftF1) + k - KEY_F(13)), keys);
      } else {
        switch (k) {
          case KEY_UP: decoder_.FeedNamed(NamedKey::Up, keys); break;
          case KEY_DOWN: decoder_.FeedNamed(NamedKey::Down, keys); break;
          case KEY_LEFT: decoder_.FeedNamed(NamedKey::Left, keys); break;
          case KEY_RIGHT: decoder_.FeedNamed(NamedKey::Right, keys); break;
          case KEY_HOME: decoder_.FeedNamed(NamedKey::Home, keys); break;
          case KEY_END: decoder_.FeedNamed(NamedKey::End, keys); break;
          case KEY_PPAGE: decoder_.FeedNamed(NamedKey::PageUp, keys); break;
          case KEY_NPAGE: decoder_.FeedNamed(NamedKey::PageDown, keys); break;
          case KEY_IC: decoder_.FeedNamed(NamedKey::Insert, keys); break;
          case KEY_DC: decoder_.FeedNamed(NamedKey::Delete, keys); break;
          case KEY_ENTER: decoder_.FeedNamed(NamedKey::Enter, keys); break;
          case KEY_BACKSPACE: decoder_.FeedNamed(NamedKey::Backspace, keys); break;
          case KEY_RESIZE:
            shadowValid_ = false;
            clear();
            break;
          default: break;
        }
      }
    } else {
      std::string utf8;
      AppendUtf8(utf8, char32_t(wch));
      decoder_.Feed(utf8.data(), utf8.size(), keys);
    }
  }
  decoder_.EndOfRead(keys);
  if (keyFilter_) keyFilter_(keys);
  ConTypeKeys(keys);
  if (!shadowValid_) Refresh(true);
  return any;
}

void TtyConsole::WindowChar(uint8_t c) {
  if (c == 7 && started_ && !suspended_) beep();
}

namespace {

// A terminal capability by its terminfo name, written out now.
void PutCapability(const char* name) {
  char* cap = tigetstr(name);
  if (cap && cap != reinterpret_cast<char*>(-1)) putp(cap);
}

}  // namespace

void TtyConsole::Suspend() {
  if (!started_ || suspended_) return;
  def_prog_mode();
  endwin();
  // The program run meanwhile (a local door, the maintenance run) gets a
  // clear screen of its own: the terminal's alternate screen where it has
  // one, as the board's is, so what the terminal showed before the board
  // stays as it was, to come back when the board ends.
  PutCapability("smcup");
  PutCapability("clear");
  std::fflush(stdout);
  suspended_ = true;
}

void TtyConsole::Resume() {
  if (!started_ || !suspended_) return;
  reset_prog_mode();
  suspended_ = false;
  quietTests_ = 0;  // the terminal is ours again: the next key test looks
  clearok(curscr, TRUE);
  shadowValid_ = false;
  Refresh(true);
}

void TtyConsole::Shutdown() {
  if (started_) {
    started_ = false;
    if (!suspended_) endwin();
    suspended_ = false;
  }
  // A terminal of its own is let go of whole, so another can be taken later.
  if (outFile_ && screen_) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (inFile_) std::fclose(inFile_);
  if (outFile_) std::fclose(outFile_);
  inFile_ = outFile_ = nullptr;
}

bool TtyConsole::ChildTerminal(int& in, int& out, std::string& type) const {
  if (in_ == 0 && out_ == 1) return false;
  in = in_;
  out = out_;
  type = term_;
  return true;
}

void TtyConsole::SizeChanged() {
  if (!started_ || suspended_) return;
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  resizeterm(ws.ws_row, ws.ws_col);
  shadowValid_ = false;
  clear();
  Refresh(true);
}
