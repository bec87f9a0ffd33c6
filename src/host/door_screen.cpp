// The door screen: the caller's terminal, emulated with libvterm and drawn
// into the console's video memory.
#include "host/door_screen.h"

#include <vterm.h>

#include <array>
#include <cstring>
#include <string>

#include "host/cp437.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/video.h"

namespace {

constexpr int kCols = 80;
constexpr int kScreenRows = 25;
constexpr int kDoorRows = 24;   // rows 2-25 of the screen
constexpr int kFirstDoorRow = 1;  // 0-based screen row of the door's row 0
constexpr uint8_t kStatusAttr = 0x1F;  // white on blue, as the board's status line
constexpr uint8_t kDefaultFg = 7;
constexpr uint8_t kDefaultBg = 0;
// Bytes 80h-FFh reach the emulator as these private-use code points: in its
// 8-bit mode it would take 80h-9Fh for C1 controls (9Bh is CSI), which in the
// PC character set are letters.
constexpr char32_t kHighBase = 0xE000;

// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown grey).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 16 colours as terminals commonly show them, in PC order: what an RGB
// or 256-colour cell is matched against.
struct PcRgb {
  uint8_t r, g, b;
};
constexpr PcRgb kPcRgb[16] = {{0, 0, 0},       {0, 0, 238},     {0, 205, 0},     {0, 205, 205},
                              {205, 0, 0},     {205, 0, 205},   {205, 205, 0},   {229, 229, 229},
                              {127, 127, 127}, {92, 92, 255},   {0, 255, 0},     {0, 255, 255},
                              {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

uint8_t NearestPcColor(uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = long(r) - kPcRgb[i].r, dg = long(g) - kPcRgb[i].g, db = long(b) - kPcRgb[i].b;
    long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return uint8_t(best);
}

struct DoorScreen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool active = false;
  // The board's screen and cursor, put back at the end.
  uint16_t savedSeg = 0xB800;
  std::array<uint8_t, kCols * kScreenRows * 2> saved{};
  int savedRow = 0, savedCol = 0;
  // Cells changed since the last draw.
  bool dirty = false;
  VTermRect damage{};
  VTermPos cursor{0, 0};
  // A clear-screen sequence is followed by a cursor home, as the PC's ANSI
  // driver and the callers' terminals do; this tracks ESC [ 2 J in the bytes.
  int clearState = 0;
};

DoorScreen gDoor;

int OnDamage(VTermRect rect, void*) {
  if (!gDoor.dirty) {
    gDoor.damage = rect;
    gDoor.dirty = true;
  } else {
    VTermRect& d = gDoor.damage;
    if (rect.start_row < d.start_row) d.start_row = rect.start_row;
    if (rect.end_row > d.end_row) d.end_row = rect.end_row;
    if (rect.start_col < d.start_col) d.start_col = rect.start_col;
    if (rect.end_col > d.end_col) d.end_col = rect.end_col;
  }
  return 1;
}

int OnMoveCursor(VTermPos pos, VTermPos, int, void*) {
  gDoor.cursor = pos;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    OnDamage, nullptr, OnMoveCursor, nullptr, nullptr, nullptr, nullptr, nullptr,
};

uint8_t CellColor(const VTermColor& c, bool isFg) {
  if (isFg && VTERM_COLOR_IS_DEFAULT_FG(&c)) return kDefaultFg;
  if (!isFg && VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefaultBg;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    uint8_t i = c.indexed.idx;
    if (i < 8) return kAnsiToPc[i];
    if (i < 16) return uint8_t(kAnsiToPc[i - 8] + 8);
    VTermColor rgb = c;
    vterm_screen_convert_color_to_rgb(gDoor.screen, &rgb);
    return NearestPcColor(rgb.rgb.red, rgb.rgb.green, rgb.rgb.blue);
  }
  return NearestPcColor(c.rgb.red, c.rgb.green, c.rgb.blue);
}

uint8_t CellByte(uint32_t ch) {
  if (ch == 0) return ' ';
  if (ch < 0x80) return uint8_t(ch);
  if (ch >= kHighBase + 0x80 && ch <= kHighBase + 0xFF) return uint8_t(ch - kHighBase);
  int b = UnicodeToCp437(ch);
  return b >= 0 ? uint8_t(b) : uint8_t('?');
}

uint16_t CellWord(const VTermScreenCell& cell) {
  uint8_t fg = CellColor(cell.fg, true);
  uint8_t bg = CellColor(cell.bg, false);
  if (cell.attrs.bold) fg |= 8;
  if (cell.attrs.reverse) {
    uint8_t t = fg;
    fg = bg;
    bg = t;
  }
  uint8_t attr = uint8_t(((bg & 7) << 4) | (fg & 15));
  if (cell.attrs.blink || bg >= 8) attr |= 0x80;
  return uint16_t(attr << 8 | CellByte(cell.chars[0]));
}

uint8_t* Cell(int screenRow, int col) {
  return VideoMemory(VideoTextSegment()) + (screenRow * kCols + col) * 2;
}

void Draw() {
  if (gDoor.dirty) {
    const VTermRect& d = gDoor.damage;
    VTermScreenCell cell;
    for (int row = d.start_row; row < d.end_row && row < kDoorRows; ++row) {
      for (int col = d.start_col; col < d.end_col && col < kCols; ++col) {
        if (!vterm_screen_get_cell(gDoor.screen, VTermPos{row, col}, &cell)) continue;
        uint16_t w = CellWord(cell);
        uint8_t* p = Cell(row + kFirstDoorRow, col);
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
      }
    }
    gDoor.dirty = false;
    NoteVideoWrite();
  }
  int row = gDoor.cursor.row, col = gDoor.cursor.col;
  if (row >= kDoorRows) row = kDoorRows - 1;
  if (col >= kCols) col = kCols - 1;
  ConSetCursorPos(row + kFirstDoorRow, col);
}

// Feeds the emulator a run of bytes as its UTF-8 input, high bytes as
// private-use code points (three bytes each), through a fixed buffer.
void Input(const uint8_t* data, size_t n) {
  static_assert(kHighBase + 0xFF < 0x10000, "a high byte takes three bytes of UTF-8");
  char buf[1024];
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    if (len + 3 > sizeof buf) {
      vterm_input_write(gDoor.vt, buf, len);
      len = 0;
    }
    const uint8_t b = data[i];
    if (b < 0x80) {
      buf[len++] = char(b);
      continue;
    }
    const char32_t c = kHighBase + b;
    buf[len++] = char(0xE0 | (c >> 12));
    buf[len++] = char(0x80 | ((c >> 6) & 0x3F));
    buf[len++] = char(0x80 | (c & 0x3F));
  }
  vterm_input_write(gDoor.vt, buf, len);
}

// Steps the ESC [ 2 J watch over one byte; true when the sequence just ended.
bool ClearScreenEnds(uint8_t b) {
  int& s = gDoor.clearState;
  switch (s) {
    case 0: s = b == 0x1B ? 1 : 0; return false;
    case 1: s = b == '[' ? 2 : (b == 0x1B ? 1 : 0); return false;
    case 2: s = b == '2' ? 3 : (b == 0x1B ? 1 : 0); return false;
    default:
      s = b == 0x1B ? 1 : 0;
      return b == 'J';
  }
}

// The emulator is made once and reset for each door, so a door run costs
// no heap memory for it.
void StartTerminal() {
  if (!gDoor.vt) {
    gDoor.vt = vterm_new(kDoorRows, kCols);
    vterm_set_utf8(gDoor.vt, 1);
    gDoor.screen = vterm_obtain_screen(gDoor.vt);
    vterm_screen_set_callbacks(gDoor.screen, &kCallbacks, nullptr);
  }
  vterm_screen_reset(gDoor.screen, 1);
}

}  // namespace

void DoorScreenBegin(std::string_view statusText) {
  if (!gDoor.active) {
    gDoor.savedSeg = VideoTextSegment();
    std::memcpy(gDoor.saved.data(), VideoMemory(gDoor.savedSeg), gDoor.saved.size());
    ConCursorPos(gDoor.savedRow, gDoor.savedCol);
  }
  StartTerminal();
  gDoor.active = true;
  gDoor.clearState = 0;
  gDoor.cursor = VTermPos{0, 0};
  gDoor.damage = VTermRect{0, kDoorRows, 0, kCols};
  gDoor.dirty = true;
  DoorScreenStatus(statusText);
  Draw();
}

void DoorScreenFeed(const uint8_t* data, size_t n) {
  if (!gDoor.active || n == 0) return;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!ClearScreenEnds(data[i])) continue;
    Input(data + start, i + 1 - start);
    static const char kHome[] = "\x1b[H";
    vterm_input_write(gDoor.vt, kHome, sizeof kHome - 1);
    start = i + 1;
  }
  if (start < n) Input(data + start, n - start);
  Draw();
}

void DoorScreenStatus(std::string_view statusText) {
  if (!gDoor.active) return;
  size_t len = statusText.size() < size_t(kCols) ? statusText.size() : size_t(kCols);
  size_t left = (kCols - len) / 2;
  uint8_t* p = Cell(0, 0);
  for (int col = 0; col < kCols; ++col) {
    size_t i = size_t(col) - left;
    uint8_t ch = (size_t(col) >= left && i < len) ? uint8_t(statusText[i]) : uint8_t(' ');
    p[col * 2] = ch;
    p[col * 2 + 1] = kStatusAttr;
  }
  NoteVideoWrite();
}

void DoorScreenPrepare() { StartTerminal(); }

void DoorScreenEnd() {
  if (!gDoor.active) return;
  gDoor.active = false;
  std::memcpy(VideoMemory(gDoor.savedSeg), gDoor.saved.data(), gDoor.saved.size());
  NoteVideoWrite();
  ConSetCursorPos(gDoor.savedRow, gDoor.savedCol);
}

bool DoorScreenActive() { return gDoor.active; }
