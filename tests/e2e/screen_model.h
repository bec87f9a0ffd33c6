// The SysOp's terminal as the end-to-end tests read it: a model of the
// 80 x 25 screen fed with the bytes the board's tty console draws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The 80 x 25 terminal as a SysOp's terminal emulator would show it, from
// the bytes the board wrote to it: cursor addressing, erasing, scrolling
// regions, insertion and deletion as terminfo's "screen" entry uses them.
class ScreenModel {
 public:
  ScreenModel(int rows = 25, int cols = 80);
  void Feed(std::string_view bytes);
  // Row r (1-based) as UTF-8 text, trailing blanks included.
  std::string Row(int r) const;
  // All rows, each ended by a line feed.
  std::string Text() const;
  int CursorRow() const { return row_ + 1; }
  int CursorCol() const { return col_ + 1; }

 private:
  void Put(const std::string& glyph);
  void LineFeed();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  void EraseCells(int row, int from, int to);
  void Csi(char final);
  void Escape(char c);
  int Param(size_t i, int fallback) const;

  int rows_, cols_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 0, col_ = 0;
  int savedRow_ = 0, savedCol_ = 0;
  int top_ = 0, bottom_;
  bool pendingWrap_ = false;
  bool insert_ = false;
  bool shifted_ = false;  // SO: the line-drawing set
  enum class State { Text, Esc, EscSkip, Csi, Osc } state_ = State::Text;
  std::string params_;
  std::string utf8_;
  int utf8Left_ = 0;
};
