// The screen model: cursor moves, erasing, scrolling, insertion and the
// line-drawing set as the "screen" terminal entry uses them.
#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

// Cells are held zero-based, row first, and each cell is a string with the bytes of one glyph, so
// a three-byte box character still takes one column. The margins top_ and bottom_ are zero-based
// and inclusive, and start as the whole screen.
ScreenModel::ScreenModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(size_t(rows), std::vector<std::string>(size_t(cols), " ")), bottom_(rows - 1) {}

std::string ScreenModel::Row(int r) const {
  std::string out;
  // A row outside 1..rows_ gives an empty string, which cannot be taken for a blank row of cols_
  // spaces.
  if (r < 1 || r > rows_) return out;
  for (const std::string& cell : cells_[size_t(r - 1)]) out += cell;
  return out;
}

std::string ScreenModel::Text() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += Row(r) + "\n";
  return out;
}

// Splits params_ at the semicolons and drops what is not a digit, so "?1049" reads as 1049. A
// missing or empty parameter gives the fallback, but a written 0 is returned as 0: for "5;"
// Param(0, 1) is 5 and Param(1, 1) is 1.
int ScreenModel::Param(size_t i, int fallback) const {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : params_) {
    if (c == ';') {
      parts.push_back(cur);
      cur.clear();
    } else if (c >= '0' && c <= '9') {
      cur += c;
    }
  }
  parts.push_back(cur);
  if (i >= parts.size() || parts[i].empty()) return fallback;
  return std::atoi(parts[i].c_str());
}

// Both ends are inclusive. Columns are clamped to the screen, the row is not, so callers pass a
// valid one.
void ScreenModel::EraseCells(int row, int from, int to) {
  for (int c = std::max(0, from); c <= std::min(cols_ - 1, to); ++c) cells_[size_t(row)][size_t(c)].assign(1, ' ');
}

void ScreenModel::ScrollUp(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    // Going downwards, each row is read before it is overwritten. With top 2 and bottom 4, row 3
    // goes to 2, row 4 to 3, and row 4 is blanked.
    for (int r = top; r < bottom; ++r) cells_[size_t(r)] = cells_[size_t(r + 1)];
    cells_[size_t(bottom)].assign(size_t(cols_), " ");
  }
}

void ScreenModel::ScrollDown(int top, int bottom, int n) {
  for (int k = 0; k < n; ++k) {
    // The copy runs from the bottom up, or the top row would be repeated through the whole region.
    for (int r = bottom; r > top; --r) cells_[size_t(r)] = cells_[size_t(r - 1)];
    cells_[size_t(top)].assign(size_t(cols_), " ");
  }
}

void ScreenModel::LineFeed() {
  // Only the region's last row scrolls. A cursor below the region moves down to the last screen
  // row and then stays there. The column is left alone.
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void ScreenModel::Put(const std::string& glyph) {
  // The wrap is put off until another glyph comes. Filling column 80 of the last row therefore
  // does not scroll the screen by itself.
  if (pendingWrap_) {
    pendingWrap_ = false;
    col_ = 0;
    LineFeed();
  }
  std::vector<std::string>& line = cells_[size_t(row_)];
  if (insert_) {
    // One cell in and one cell out keeps the row at cols_ cells, which the indexing everywhere
    // relies on.
    line.insert(line.begin() + col_, glyph);
    line.pop_back();
  } else {
    line[size_t(col_)] = glyph;
  }
  if (col_ == cols_ - 1) {
    pendingWrap_ = true;
  } else {
    ++col_;
  }
}

void ScreenModel::Escape(char c) {
  // Text is the default for what follows; the cases for longer sequences set their own state over
  // it.
  state_ = State::Text;
  switch (c) {
    case '[': state_ = State::Csi; params_.clear(); break;
    case ']': state_ = State::Osc; break;
    // These take one more byte, as in ESC ( B. Skipping it keeps the B from being drawn.
    case '(': case ')': case '*': case '+': case '#': state_ = State::EscSkip; break;
    case '7': savedRow_ = row_; savedCol_ = col_; break;
    case '8': row_ = savedRow_; col_ = savedCol_; pendingWrap_ = false; break;
    case 'D': LineFeed(); break;
    case 'E': col_ = 0; pendingWrap_ = false; LineFeed(); break;
    case 'M':
      pendingWrap_ = false;
      if (row_ == top_) {
        ScrollDown(top_, bottom_, 1);
      } else if (row_ > 0) {
        --row_;
      }
      break;
    case 'c':
      *this = ScreenModel(rows_, cols_);
      break;
    default: break;  // keypad modes, tab stops and the like change nothing drawn
  }
}

void ScreenModel::Csi(char final) {
  bool privateMode = !params_.empty() && params_[0] == '?';
  // A count of 0 means 1, as a missing one does.
  int n = std::max(1, Param(0, 1));
  auto clampRow = [&](int r) { return std::min(std::max(r, 0), rows_ - 1); };
  auto clampCol = [&](int c) { return std::min(std::max(c, 0), cols_ - 1); };
  // A colour change moves nothing, so a wrap still due after column 80 outlives it.
  if (final != 'm') pendingWrap_ = false;
  switch (final) {
    case 'H': case 'f': row_ = clampRow(Param(0, 1) - 1); col_ = clampCol(Param(1, 1) - 1); break;
    // A margin stops the cursor only when it starts on the inner side. With top_ 5 and n 9, row 7
    // stops at 5, but row 3 goes on to 0.
    case 'A': row_ = std::max(row_ - n, row_ < top_ ? 0 : top_); break;
    case 'B': row_ = std::min(row_ + n, row_ > bottom_ ? rows_ - 1 : bottom_); break;
    case 'C': col_ = clampCol(col_ + n); break;
    case 'D': col_ = clampCol(col_ - n); break;
    case 'G': case '`': col_ = clampCol(Param(0, 1) - 1); break;
    case 'd': row_ = clampRow(Param(0, 1) - 1); break;
    case 'J': {
      int mode = Param(0, 0);
      if (mode == 0) {
        EraseCells(row_, col_, cols_ - 1);
        for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, cols_ - 1);
      } else if (mode == 1) {
        EraseCells(row_, 0, col_);
        for (int r = 0; r < row_; ++r) EraseCells(r, 0, cols_ - 1);
      } else {
        for (int r = 0; r < rows_; ++r) EraseCells(r, 0, cols_ - 1);
      }
      break;
    }
    case 'K': {
      int mode = Param(0, 0);
      if (mode == 0) EraseCells(row_, col_, cols_ - 1);
      else if (mode == 1) EraseCells(row_, 0, col_);
      else EraseCells(row_, 0, cols_ - 1);
      break;
    }
    case 'X': EraseCells(row_, col_, col_ + n - 1); break;
    case '@': {
      std::vector<std::string>& line = cells_[size_t(row_)];
      for (int k = 0; k < n; ++k) {
        line.insert(line.begin() + col_, " ");
        line.pop_back();
      }
      break;
    }
    case 'P': {
      std::vector<std::string>& line = cells_[size_t(row_)];
      // Cells drawn in from the right are blank, so the row keeps its length even when n passes
      // its end.
      for (int k = 0; k < n; ++k) {
        line.erase(line.begin() + col_);
        line.push_back(" ");
      }
      break;
    }
    // Scrolling only from the cursor row to bottom_ leaves the rows above in place. Outside the
    // region no line moves, yet the column still returns to 0.
    case 'L': if (row_ >= top_ && row_ <= bottom_) ScrollDown(row_, bottom_, n); col_ = 0; break;
    case 'M': if (row_ >= top_ && row_ <= bottom_) ScrollUp(row_, bottom_, n); col_ = 0; break;
    case 'S': ScrollUp(top_, bottom_, n); break;
    case 'T': ScrollDown(top_, bottom_, n); break;
    case 'r':
      top_ = clampRow(Param(0, 1) - 1);
      bottom_ = clampRow(Param(1, rows_) - 1);
      // An empty or reversed region falls back to the whole screen. Either way the cursor goes to
      // the top left corner.
      if (bottom_ <= top_) {
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      row_ = 0;
      col_ = 0;
      break;
    case 'h': case 'l':
      if (!privateMode && Param(0, 0) == 4) insert_ = final == 'h';
      break;
    default: break;  // colours, modes and reports change no character on screen
  }
}

void ScreenModel::Feed(std::string_view bytes) {
  // The line-drawing set as terminfo's acsc maps it, for text drawn under SO.
  static const char* const kLineDrawing[] = {"┘", "┐", "┌", "└", "┼", "", "", "─", "", "", "├", "┤", "┴", "┬", "│"};
  // The parser's state lives in members, so a sequence or glyph split between two calls is carried
  // on. Unsigned bytes keep the tests against 0xC0 and above true.
  for (unsigned char b : bytes) {
    switch (state_) {
      case State::Esc: Escape(char(b)); continue;
      case State::EscSkip: state_ = State::Text; continue;
      case State::Osc:
        // BEL ends the string, and so does the backslash of ESC \, whose ESC was swallowed here
        // before it.
        if (b == 7 || b == '\\') state_ = State::Text;
        continue;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Text;
          Csi(char(b));
        } else {
          params_ += char(b);
        }
        continue;
      case State::Text: break;
    }
    if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ += char(b);
      if (--utf8Left_ == 0) Put(utf8_);
      continue;
    }
    // Any other byte drops an unfinished glyph and is then handled for itself.
    utf8Left_ = 0;
    if (b >= 0xC0) {
      utf8_ = std::string(1, char(b));
      utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      continue;
    }
    switch (b) {
      case 0x1B: state_ = State::Esc; break;
      case '\r': col_ = 0; pendingWrap_ = false; break;
      case '\n': case 0x0B: case 0x0C: pendingWrap_ = false; LineFeed(); break;
      case '\b': if (col_ > 0) --col_; pendingWrap_ = false; break;
      // Stops are every 8 columns: column 3 goes to 8, and 78 to 79, the last one.
      case '\t': col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8); break;
      case 0x0E: shifted_ = true; break;
      case 0x0F: shifted_ = false; break;
      default:
        if (b < 0x20 || b == 0x7F) break;
        // The table starts at 'j', so 'q' is entry 7, the horizontal line. An empty entry leaves
        // the letter as it is.
        if (shifted_ && b >= 'j' && b <= 'x' && *kLineDrawing[b - 'j']) {
          Put(kLineDrawing[b - 'j']);
        } else {
          Put(std::string(1, char(b)));
        }
    }
  }
}
