// The console on the SysOp's terminal: text video memory drawn with ncursesw
// (CP437 glyphs as UTF-8, the 16 PC colours, the cursor and its shape),
// redrawn by difference and no more often than needed; keys read with the
// terminal's own function-key sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/console_keys.h"
#include "pc/console.h"

class TtyConsole : public ConsoleBackend {
 public:
  // The terminal on inFd and outFd (standard input and output by default),
  // of the terminal type term (empty: $TERM).
  explicit TtyConsole(int inFd = 0, int outFd = 1, std::string term = "");
  ~TtyConsole() override;
  // Take over the terminal; false when it cannot be driven (not a
  // terminal, unknown terminal type).
  bool Start();
  // The terminal's size changed without a SIGWINCH reaching us (a terminal
  // that is not our controlling one): read it from the terminal and redraw.
  void SizeChanged();
  // Sees (and may take out) the keys read before the board gets them.
  void SetKeyFilter(void (*filter)(std::string& keys)) { keyFilter_ = filter; }

  void PollKeys() override;
  void KeysWaiting() override;
  bool KeysPending() const override;
  void WindowChar(uint8_t c) override;
  void Refresh(bool force) override;
  void Suspend() override;
  void Resume() override;
  void Shutdown() override;
  int KeyFd() const override { return started_ && !suspended_ ? in_ : -1; }
  bool ChildTerminal(int& in, int& out, std::string& type) const override;

 private:
  void SetUpColours();
  int CellAttributes(uint8_t attr, bool mono, short& pair) const;
  void Draw();
  void DrawTooSmall();
  // Take every key the terminal has; true if there was any input at all.
  bool ReadKeys();

  int in_, out_;
  std::string term_;
  // The terminal's own streams and screen when it is not standard input
  // and output (then ours to close).
  FILE* inFile_ = nullptr;
  FILE* outFile_ = nullptr;
  struct screen* screen_ = nullptr;
  void (*keyFilter_)(std::string& keys) = nullptr;
  bool started_ = false;
  bool suspended_ = false;
  int colours_ = 0;          // 256, 16, 8, or 0 for attributes only
  bool shadowValid_ = false; // shadow_ holds what the terminal shows
  uint8_t shadow_[4000] = {};
  uint16_t shadowSeg_ = 0;
  uint64_t drawnWrites_ = ~uint64_t(0);
  int drawnRow_ = -1, drawnCol_ = -1;
  uint16_t drawnShape_ = 0xFFFF;
  int64_t lastDrawUs_ = 0;
  // Key tests and unforced refreshes left that need not look (see PollKeys
  // and Refresh).
  int quietTests_ = 0;
  int quietRefreshes_ = 0;
  KeyDecoder decoder_;
  // The size the too-small notice was drawn for; -1 while the screen shows.
  int noticeRows_ = -1, noticeCols_ = -1;
};
