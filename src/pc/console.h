// The SysOp's console: an 80 x 25 text screen with a text window, as the
// board's console driver offers it.
//
// All output lands in text video memory (B800h, or B000h in mode 7) at the
// cursor, inside the current window, at the current text attribute; the
// window scrolls within its rows. A backend shows that memory to the SysOp
// and delivers his keys:
//   tty    draws video memory on the terminal with ncursesw (CP437 glyphs as
//          UTF-8, the 16 PC colours, the cursor), redrawn by difference;
//   plain  writes the window's text to standard output as UTF-8 as it is
//          written, and reads keys from standard input;
//   script (tests) keys and expectations from a test script.
// Keys arrive as the PC keyboard gives them: an ordinary key is its
// character code, an extended key is 0 followed by its scan code (F1-F6 are
// 3Bh-40h). Enter is 13, Backspace 8, Escape 27.
#pragma once

#include <cstdint>
#include <string>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/pstring.h"

// Where keys come from and where the screen goes.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Check for keys without waiting; push any into the console's queue with
  // ConPushKey. Called from KeyPressed, which the board calls for every
  // character it writes: a backend with a key descriptor may look there only
  // every so often, since the idle loop watches that descriptor.
  virtual void PollKeys() {}
  // The idle loop found the key descriptor readable: read the keys now.
  virtual void KeysWaiting() { PollKeys(); }
  // A character was written into the console window (after the window acted
  // on it). Plain mode prints it; the tty backend only sounds the bell and
  // draws video memory instead.
  virtual void WindowChar(uint8_t c) { (void)c; }
  // The screen may have changed: draw it if it is time.
  virtual void Refresh(bool force) { (void)force; }
  // Hand the terminal to a child program and take it back.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Restore the terminal for good (program end); must be safe to call twice.
  virtual void Shutdown() {}
  // The file descriptor keys arrive on, -1 for none (the idle loop waits on it).
  virtual int KeyFd() const { return -1; }
  // Input waits that the descriptor does not show (a signal brought the
  // terminal's new size): KeysWaiting is called at once.
  virtual bool KeysPending() const { return false; }
  // No key will ever come again (standard input at its end).
  virtual bool InputEnded() const { return false; }
  // The terminal a program given the SysOp's terminal runs on, when it is
  // not the program's own standard input and output (an attached console):
  // its descriptors and type. False: the program's own.
  virtual bool ChildTerminal(int& in, int& out, std::string& type) const {
    (void)in, (void)out, (void)type;
    return false;
  }
};

// Install the backend (platform start); the console keeps no ownership.
void ConSetBackend(ConsoleBackend* backend);
ConsoleBackend* ConBackend();

// Unit start: bind the console's output and input to the text window
// (whole screen, light grey on black, cursor at the top left).
void ConInit();

// Text window, 1-based inclusive screen coordinates.
void Window(int x1, int y1, int x2, int y2);
void ClrScr();
// Foreground colour 0-15 (the background stays).
void TextColor(int color);
// The attribute used for the next character.
uint8_t TextAttr();
// Cursor inside the window (1-based, relative to the window).
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// The cursor's screen position, 0-based, as the BIOS sees it (interrupt 10h
// functions 02h and 03h, the BIOS data area at 0040:0050).
void ConSetCursorPos(int row, int col);
void ConCursorPos(int& row, int& col);

// Write one character at the cursor. The window acts on bell (7: sounds),
// backspace (8: one column left, not past the window's left edge), carriage
// return (13: to the window's first column) and line feed (10: next row,
// scrolling the window at its bottom); every other byte is shown.
inline void ConWrite(uint8_t c);
void ConWrite(std::string_view s);
template <int N>
void ConWrite(const PStr<N>& s) { ConWrite(s.View()); }
// The console window's line end: carriage return, line feed.
void ConWriteLn();
template <int N>
void ConWriteLn(const PStr<N>& s) {
  ConWrite(s.View());
  ConWriteLn();
}
inline void ConWriteLn(std::string_view s) {
  ConWrite(s);
  ConWriteLn();
}

// Every character the board writes comes through ConWrite: one that is
// shown and leaves the cursor on its row is stored inline; everything
// else (control characters, the end of a row, a cursor the BIOS moved) is
// console.cpp's.
namespace console_internal {
// Window and cursor, 0-based screen coordinates, inclusive.
struct WindowState {
  int left = 0, top = 0, right = 79, bottom = 24;
  int row = 0, col = 0;
  // False once the BIOS has put the cursor anywhere on the screen; the next
  // write brings it back into the window. Every other move stays inside.
  bool cursorInWindow = true;
  uint8_t attr = 0x07;
};
extern WindowState window;
extern ConsoleBackend* backend;
// Room the backend offers for the window's plain ASCII (20h-7Eh), the bulk
// of what the board writes: ConWrite stores such a character at textAt
// while textAt < textEnd instead of calling WindowChar. Both null: none.
extern char* textAt;
extern char* textEnd;
void WriteChar(uint8_t c);
}  // namespace console_internal

// Backend: take the window's plain ASCII into [at, end) from now on, in
// order with what reaches WindowChar; (nullptr, nullptr) for none. Where
// the next one would go is ConTextRoomAt(). A change of backend takes the
// room back, after telling the old backend to draw (Refresh(true)).
void ConOfferTextRoom(char* at, char* end);
inline char* ConTextRoomAt() { return console_internal::textAt; }
// The room is open and its next place lies in [first, last]: a backend's own.
inline bool ConTextRoomIn(const char* first, const char* last) {
  const auto at = reinterpret_cast<uintptr_t>(console_internal::textAt);
  return at && at >= reinterpret_cast<uintptr_t>(first) && at <= reinterpret_cast<uintptr_t>(last);
}

inline void ConWrite(uint8_t c) {
  using namespace console_internal;
  WindowState& w = window;
  if (c <= 13 || !w.cursorInWindow || w.col >= w.right) {
    WriteChar(c);
    return;
  }
  uint8_t* cell = VideoMemory(VideoTextSegment()) + (w.row * 80 + w.col) * 2;
  cell[0] = c;
  cell[1] = w.attr;
  NoteVideoWrite();
  ++w.col;
  uint8_t* cursor = BiosDataArea() + 0x50;  // page 0: column, then row
  cursor[0] = uint8_t(w.col);
  cursor[1] = uint8_t(w.row);
  if (textAt < textEnd && uint8_t(c - 0x20) < 0x5F) {
    *textAt++ = char(c);
  } else {
    backend->WindowChar(c);
  }
  // Output is the main line at work: a key test right after it must not
  // count as an idle poll.
  PcActivity();
}

// The board tests for a key after every character it writes. A backend
// whose look for keys found none may spare itself the next looks: those key
// tests are inline, a poll and no key.
namespace console_internal {
extern int spareKeyTests;  // zero whenever a key is queued or typed keys wait
bool KeyTest();
}  // namespace console_internal

// A key is waiting. An idle poll of the machine (see machine.h).
inline bool KeyPressed() {
  if (console_internal::spareKeyTests > 0) {
    --console_internal::spareKeyTests;
    PcPoll();
    return false;
  }
  return console_internal::KeyTest();
}
// Backend: the next n key tests with no key queued call neither PollKeys
// nor Refresh(false) (for a backend whose Refresh(false) draws nothing); 0
// ends the spell. A key pushed ends it too.
void ConSpareKeyTests(int n);
// Read a key, waiting for one.
uint8_t ReadKey();
// Keys fed by the backend.
void ConPushKey(uint8_t code);
// Put an extended key (0, scan code).
void ConPushExtendedKey(uint8_t scan);
// Keys typed on the SysOp's terminal (codes as ConPushKey takes them): they
// enter the buffer at a typematic rate, one key every 10 ms at most.
void ConTypeKeys(std::string_view codes);

// Line input with editing (backspace), echoed in the window, at most
// maxLen (1-255) characters; Enter ends it and writes a line end. With
// masked, an asterisk is echoed for each character typed. The end of the
// console's input also ends it, with what was typed.
PString ConReadLine(int maxLen = 255, bool masked = false);
// The same into line; false when the console's input ended before Enter.
bool ConReadLineTo(PString& line, int maxLen = 255, bool masked = false);
// Every key typed has been read and no more will come.
bool ConInputEnded();
// Number input: reads a line; true and the first number on it (optional
// sign, then digits; leading blanks skipped; the rest of the line ignored),
// or false when the line does not start with a number or the console's
// input ended before Enter.
bool ConReadNumber(long& n);

// Hand the terminal to a child program (the maintenance program, a local
// door) and take it back; the console is redrawn in full afterwards.
void ConSuspend();
void ConResume();
// Where such a program runs (see ConsoleBackend::ChildTerminal).
bool ConChildTerminal(int& in, int& out, std::string& type);
// Program end: restore the SysOp's terminal (idempotent).
void ConShutdown();

// The cursor shape as the BIOS keeps it (start and end scan lines; bit 5 of
// the start line hides it). The tty backend shows hidden, underline or
// block.
uint16_t ConCursorShape();
void ConSetCursorShape(uint16_t shape);
