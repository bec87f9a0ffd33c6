// The console's frame: the status line on row 1 and the key-help line on
// row 25, written straight into video memory around the console window.
#include "term/screen_frame.h"

#include <string>

#include "pc/console.h"
#include "screen/video.h"

namespace {

const PString kBlankRow(std::string(80, ' '));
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

void ShowStatusLine() {
  uint8_t attr = MakeAttr(15, 9);
  ScreenWrite(kBlankRow, 1, 1, attr);
  ScreenWrite(RepeatChar(' ', CenterColumn(kTitle)) + kTitle, 1, 1, attr);
}

void ResetScreen() {
  Window(1, 2, 80, 24);
  ClrScr();
  ShowStatusLine();
  TextColor(15);
}
