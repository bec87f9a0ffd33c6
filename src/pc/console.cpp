// The console window driver: text window, cursor and colour over text video
// memory, the keyboard queue, and line input with editing.
#include "pc/console.h"

#include <poll.h>

#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/exitproc.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr uint16_t kBiosData = 0x40;
constexpr uint16_t kBiosCursorPos = 0x50;    // page 0: column, then row
constexpr uint16_t kBiosCursorShape = 0x60;  // end line, then start line
// Far more than the BIOS's 15 keys: a script piped to the plain console may
// run ahead of the board, and nothing typed should be lost.
constexpr size_t kMaxQueuedKeys = 4096;
// Keys typed on the SysOp's terminal enter the keyboard buffer no faster
// than a typematic keyboard repeats, one every 10 ms: a pasted line is then
// typed, where all at once the board's abort check between the echoes of
// its characters would take every other key.
constexpr int64_t kTypematicUs = 10000;

// Key waits sleep on the backend's descriptor; the screen is drawn before
// the process sleeps.
class ConsoleDevice : public PcDevice {
 public:
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;
  void Flush() override;

 private:
  int index_ = -1;
};

ConsoleBackend gNoBackend;
ConsoleDevice gDevice;

}  // namespace

// The state ConWrite's inline path shares (console.h), under short names here.
ConsoleBackend* console_internal::backend = &gNoBackend;
console_internal::WindowState console_internal::window;
char* console_internal::textAt = nullptr;
char* console_internal::textEnd = nullptr;

void ConOfferTextRoom(char* at, char* end) {
  console_internal::textAt = at;
  console_internal::textEnd = end;
}

namespace {

ConsoleBackend*& gBackend = console_internal::backend;
int& gWinLeft = console_internal::window.left;
int& gWinTop = console_internal::window.top;
int& gWinRight = console_internal::window.right;
int& gWinBottom = console_internal::window.bottom;
int& gRow = console_internal::window.row;
int& gCol = console_internal::window.col;
bool& gCursorInWindow = console_internal::window.cursorInWindow;
uint8_t& gTextAttr = console_internal::window.attr;
uint16_t gCursorShape = 0x0607;
std::deque<uint8_t> gKeys;
// Typed keys not yet in the buffer, and when the next one may go in.
std::deque<uint8_t> gTyped;
int64_t gNextTypedUs = 0;

// The next typed key into the buffer if its time has come (an extended
// key's two codes together).
void ReleaseTyped(int64_t now) {
  if (gTyped.empty() || now < gNextTypedUs) return;
  uint8_t k = gTyped.front();
  gTyped.pop_front();
  gKeys.push_back(k);
  if (k == 0 && !gTyped.empty()) {
    gKeys.push_back(gTyped.front());
    gTyped.pop_front();
  }
  gNextTypedUs = now + kTypematicUs;
  PcActivity();
}

// The cursor and the cells move with every character written, so they are
// stored straight into the BIOS data area and video memory rather than
// through the segment:offset accessors.
void StoreCursor() {
  uint8_t* bda = BiosDataArea();
  bda[kBiosCursorPos] = uint8_t(gCol);
  bda[kBiosCursorPos + 1] = uint8_t(gRow);
}

uint16_t CellOffset(int row, int col) { return uint16_t((row * kCols + col) * 2); }

void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  uint8_t* cell = VideoMemory(VideoTextSegment()) + CellOffset(row, col);
  cell[0] = ch;
  cell[1] = attr;
  NoteVideoWrite();
}

void BlankRow(int row) {
  uint8_t* cell = VideoMemory(VideoTextSegment()) + CellOffset(row, gWinLeft);
  // Four cells a store: every line of output scrolls a row in.
  const uint8_t attr = gTextAttr;
  const uint8_t four[8] = {' ', attr, ' ', attr, ' ', attr, ' ', attr};
  const int cells = gWinRight - gWinLeft + 1;
  int c = 0;
  for (; c + 4 <= cells; c += 4) std::memcpy(cell + 2 * c, four, sizeof four);
  for (; c < cells; ++c) std::memcpy(cell + 2 * c, four, 2);
  NoteVideoWrite();
}

void ScrollWindowUp() {
  uint8_t* mem = VideoMemory(VideoTextSegment());
  const size_t bytes = size_t(gWinRight - gWinLeft + 1) * 2;
  if (bytes == kCols * 2) {
    // A window as wide as the screen: its rows lie end to end.
    std::memmove(mem + CellOffset(gWinTop, 0), mem + CellOffset(gWinTop + 1, 0), bytes * (gWinBottom - gWinTop));
  } else {
    for (int r = gWinTop; r < gWinBottom; ++r)
      std::memmove(mem + CellOffset(r, gWinLeft), mem + CellOffset(r + 1, gWinLeft), bytes);
  }
  NoteVideoWrite();
  BlankRow(gWinBottom);
}

void LineFeed() {
  if (gRow < gWinBottom) {
    ++gRow;
  } else {
    gRow = gWinBottom;
    ScrollWindowUp();
  }
}

// A cursor the BIOS put outside the window is brought back into it.
void ClampCursor() {
  gCursorInWindow = true;
  if (gCol < gWinLeft) gCol = gWinLeft;
  if (gCol > gWinRight) gCol = gWinRight;
  if (gRow < gWinTop) gRow = gWinTop;
  if (gRow > gWinBottom) gRow = gWinBottom;
}

int64_t ConsoleDevice::NextEventUs() const {
  if (gBackend->KeysPending()) return 0;
  return gTyped.empty() ? kPcNever : gNextTypedUs;
}

void ConsoleDevice::Advance(int64_t nowUs) {
  if (gBackend->KeysPending()) gBackend->KeysWaiting();
  ReleaseTyped(nowUs);
}

// While keys wait, the terminal's further input stays where it is.
void ConsoleDevice::CollectFds(std::vector<pollfd>& fds) {
  index_ = -1;
  int fd = gBackend->KeyFd();
  if (fd < 0 || !gKeys.empty() || !gTyped.empty()) return;
  index_ = int(fds.size());
  fds.push_back(pollfd{fd, POLLIN, 0});
}

void ConsoleDevice::HandleFds(const std::vector<pollfd>& fds) {
  if (index_ < 0 || size_t(index_) >= fds.size() || fds[index_].revents == 0) return;
  gBackend->KeysWaiting();
  if (!gKeys.empty()) PcActivity();
}

void ConsoleDevice::Flush() { gBackend->Refresh(true); }

}  // namespace

void ConSetBackend(ConsoleBackend* backend) {
  // The old backend counts what its room took before losing it.
  if (console_internal::textAt) gBackend->Refresh(true);
  ConOfferTextRoom(nullptr, nullptr);
  gBackend = backend ? backend : &gNoBackend;
  console_internal::spareKeyTests = 0;
  PcRemoveDevice(&gDevice);
  PcAddDevice(&gDevice);
  SetPlatformExitHook(ConShutdown);
}

ConsoleBackend* ConBackend() { return gBackend; }

void ConInit() {
  gWinLeft = 0;
  gWinTop = 0;
  gWinRight = kCols - 1;
  gWinBottom = kRows - 1;
  gRow = gCol = 0;
  gTextAttr = 0x07;
  gKeys.clear();
  gTyped.clear();
  gNextTypedUs = 0;
  console_internal::spareKeyTests = 0;
  StoreCursor();
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kCols || y2 > kRows) return;
  gWinLeft = x1 - 1;
  gWinTop = y1 - 1;
  gWinRight = x2 - 1;
  gWinBottom = y2 - 1;
  gRow = gWinTop;
  gCol = gWinLeft;
  StoreCursor();
}

void ClrScr() {
  for (int r = gWinTop; r <= gWinBottom; ++r) BlankRow(r);
  gRow = gWinTop;
  gCol = gWinLeft;
  StoreCursor();
}

void TextColor(int color) { gTextAttr = uint8_t((gTextAttr & 0x70) | (color & 0x8F)); }

uint8_t TextAttr() { return gTextAttr; }

void GotoXY(int x, int y) {
  int col = gWinLeft + x - 1, row = gWinTop + y - 1;
  if (x < 1 || y < 1 || col > gWinRight || row > gWinBottom) return;
  gCol = col;
  gRow = row;
  StoreCursor();
}

int WhereX() { return gCol - gWinLeft + 1; }
int WhereY() { return gRow - gWinTop + 1; }

void ConSetCursorPos(int row, int col) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  gRow = row;
  gCol = col;
  gCursorInWindow = false;
  StoreCursor();
}

void ConCursorPos(int& row, int& col) {
  row = gRow;
  col = gCol;
}

void console_internal::WriteChar(uint8_t c) {
  if (!gCursorInWindow) ClampCursor();
  switch (c) {
    case 7:
      break;  // the backend sounds it
    case 8:
      if (gCol > gWinLeft) --gCol;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      gCol = gWinLeft;
      break;
    default:
      PutCell(gRow, gCol, c, gTextAttr);
      if (++gCol > gWinRight) {
        gCol = gWinLeft;
        LineFeed();
      }
  }
  StoreCursor();
  gBackend->WindowChar(c);
  // Output is the main line at work: a key test right after it must not
  // count as an idle poll.
  PcActivity();
}

void ConWrite(std::string_view s) {
  for (char c : s) ConWrite(uint8_t(c));
}

void ConWriteLn() {
  ConWrite(uint8_t(13));
  ConWrite(uint8_t(10));
}

void ConPushKey(uint8_t code) {
  console_internal::spareKeyTests = 0;
  if (gKeys.size() < kMaxQueuedKeys) gKeys.push_back(code);
}

void ConPushExtendedKey(uint8_t scan) {
  console_internal::spareKeyTests = 0;
  if (gKeys.size() + 2 > kMaxQueuedKeys) return;
  gKeys.push_back(0);
  gKeys.push_back(scan);
}

void ConTypeKeys(std::string_view codes) {
  console_internal::spareKeyTests = 0;
  for (char c : codes) {
    if (gTyped.size() < kMaxQueuedKeys) gTyped.push_back(uint8_t(c));
  }
  ReleaseTyped(PcNowUs());
}

int console_internal::spareKeyTests = 0;

void ConSpareKeyTests(int n) {
  console_internal::spareKeyTests = gKeys.empty() && gTyped.empty() && n > 0 ? n : 0;
}

bool console_internal::KeyTest() {
  if (gKeys.empty()) {
    if (gTyped.empty()) gBackend->PollKeys();
    if (!gTyped.empty()) ReleaseTyped(PcNowUs());
  }
  if (gKeys.empty()) {
    gBackend->Refresh(false);
    PcPoll();
  }
  return !gKeys.empty();
}

uint8_t ReadKey() {
  while (!KeyPressed()) {
  }
  uint8_t k = gKeys.front();
  gKeys.pop_front();
  return k;
}

bool ConInputEnded() { return gKeys.empty() && gBackend->InputEnded(); }

PString ConReadLine(int maxLen, bool masked) {
  PString line;
  ConReadLineTo(line, maxLen, masked);
  return line;
}

bool ConReadLineTo(PString& line, int maxLen, bool masked) {
  if (maxLen < 1) maxLen = 1;
  if (maxLen > 255) maxLen = 255;
  line.Clear();
  for (;;) {
    while (!KeyPressed()) {
      if (ConInputEnded()) return false;
    }
    uint8_t k = ReadKey();
    if (k == 0) {
      ReadKey();  // an extended key has no place in a line
    } else if (k == 13) {
      ConWriteLn();
      return true;
    } else if (k == 8) {
      if (!line.Empty()) {
        line.Truncate(line.Length() - 1);
        ConWrite("\b \b");
      }
    } else if (k >= 32 && k != 127 && line.Length() < maxLen) {
      line.Append(k);
      ConWrite(masked ? uint8_t('*') : k);
    }
  }
}

bool ConReadNumber(long& n) {
  PString line;
  if (!ConReadLineTo(line)) return false;
  int i = 0, len = line.Length();
  while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i >= len || line[i] < '0' || line[i] > '9') return false;
  long v = 0;
  for (; i < len && line[i] >= '0' && line[i] <= '9'; ++i) {
    int d = line[i] - '0';
    v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d;  // a huge number stays huge
  }
  n = negative ? -v : v;
  return true;
}

void ConSuspend() { gBackend->Suspend(); }

bool ConChildTerminal(int& in, int& out, std::string& type) { return gBackend->ChildTerminal(in, out, type); }

void ConResume() {
  gBackend->Resume();
  gBackend->Refresh(true);
}

void ConShutdown() { gBackend->Shutdown(); }

uint16_t ConCursorShape() { return gCursorShape; }

void ConSetCursorShape(uint16_t shape) {
  gCursorShape = shape;
  SetMemW(kBiosData, kBiosCursorShape, shape);
}
