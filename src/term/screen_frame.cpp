// The console's frame: the status line on row 1 and the key-help line on
// row 25, written straight into video memory around the console window.
#include "term/screen_frame.h"

#include "pc/console.h"
#include "screen/video.h"

namespace {

const PString kTitle = "Quasarfall Bulletin Board System v.1.00C Beta";
const PString kKeyHelp =
    "F1-Exit BBS "
    "\xb3"
    " F2-This menu "
    "\xb3"
    " F3-Local logon "
    "\xb3"
    " F4-Chat "
    "\xb3"
    " F5-Emergency Log-Off    ";

}  // namespace

uint8_t MakeAttr(int foreground, int background) {
  return uint8_t(((background << 4) & 0x7F) + foreground);
}

int CenterColumn(const PString& text) { return 40 - text.Length() / 2; }

PString RepeatChar(uint8_t ch, int n) {
  PString s;
  for (int i = 1; i < n; ++i) s.Append(ch);
  return s;
}

void ShowKeyHelp() { ScreenWrite(kKeyHelp, 25, 1, MakeAttr(15, 1)); }

// The status line's 80 cells: the title centred on a blank row. It is shown
// after every line of output, so it is built once and stored only when the
// row on screen differs.
struct StatusRow {
  uint16_t cells[80];
  StatusRow() {
    const uint16_t attr = uint16_t(MakeAttr(15, 9) << 8);
    for (uint16_t& c : cells) c = uint16_t(attr | ' ');
    PString text = RepeatChar(' ', CenterColumn(kTitle)) + kTitle;
    for (int i = 0; i < text.Length() && i < 80; ++i) cells[i] = uint16_t(attr | text[i]);
  }
};

void ShowStatusLine() {
  static const StatusRow row;
  ScreenWriteCells(row.cells, 80, 1, 1);
}

void ResetScreen() {
  Window(1, 2, 80, 24);
  ClrScr();
  ShowStatusLine();
  TextColor(15);
}
