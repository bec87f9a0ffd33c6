// Direct writes into the text screen's memory, waiting for the retrace on a
// CGA so the write does not show as snow.
#include "screen/video.h"

#include <bit>
#include <cstring>

#include "pc/cpu.h"
#include "pc/ports.h"

uint16_t VideoSegment = 0;
bool WaitRetrace = false;
uint8_t VideoMode = 0;
uint8_t DisplayKind = 0;

namespace {

constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint8_t kDisplayBlanked = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;

// Returns at the start of a horizontal retrace, or at once during a vertical
// one. Runs with interrupts off so nothing can push the store past the blank.
void WaitSafeMoment() {
  uint8_t s = PortIn(kCgaStatus);
  if (s & kVerticalRetrace) return;
  while (s & kDisplayBlanked) {
    s = PortIn(kCgaStatus);
    if (s & kVerticalRetrace) return;
  }
  do {
    s = PortIn(kCgaStatus);
  } while (!(s & kDisplayBlanked));
}

}  // namespace

uint8_t GetVideoMode() {
  Registers r;
  r.ax = 0x0F00;
  Intr(0x10, r);
  VideoMode = r.al();
  return VideoMode;
}

uint8_t DetectDisplay() {
  GetVideoMode();

  DisplayKind = 4;
  Registers r;
  r.ax = 0x1C00;
  r.cx = 0xFFFF;
  Intr(0x10, r);
  if (r.al() == 0x1C) return DisplayKind;

  DisplayKind = 3;
  r = Registers();
  r.ax = 0x1200;
  r.bx = 0x0032;
  Intr(0x10, r);
  if (r.al() == 0x12) return DisplayKind;

  DisplayKind = 2;
  r = Registers();
  r.ax = 0x1200;
  r.bx = 0xFF10;
  r.cx = 0xFFFF;
  Intr(0x10, r);
  if (r.cx != 0xFFFF && r.bh() <= 1 && (r.bh() == 1) == (VideoMode == 7)) return DisplayKind;

  DisplayKind = VideoMode == 7 ? 0 : 1;
  return DisplayKind;
}

void InitVideo() {
  VideoSegment = GetVideoMode() == 7 ? 0xB000 : 0xB800;
  WaitRetrace = DetectDisplay() == 1;
}

uint16_t ScreenOffset(uint8_t row, uint8_t col) {
  return uint16_t((row - 1) * 160 + (col - 1) * 2);
}

void ScreenWrite(const PString& s, uint8_t row, uint8_t col, uint8_t attr) {
  uint16_t ofs = ScreenOffset(row, col);
  for (int i = 0; i < s.Length(); ++i, ofs += 2) {
    uint16_t cell = uint16_t(s[i] | (attr << 8));
    if (WaitRetrace) {
      DisableInterrupts();
      WaitSafeMoment();
      SetMemW(VideoSegment, ofs, cell);
      EnableInterrupts();
    } else {
      SetMemW(VideoSegment, ofs, cell);
    }
  }
}

void ScreenWriteCells(const uint16_t* cells, int n, uint8_t row, uint8_t col) {
  uint16_t ofs = ScreenOffset(row, col);
  const bool direct = (VideoSegment == 0xB800 || VideoSegment == 0xB000) && ofs + 2 * n <= 0x8000;
  if (WaitRetrace || !direct || std::endian::native != std::endian::little) {
    for (int i = 0; i < n; ++i, ofs += 2) {
      if (WaitRetrace) {
        DisableInterrupts();
        WaitSafeMoment();
        SetMemW(VideoSegment, ofs, cells[i]);
        EnableInterrupts();
      } else {
        SetMemW(VideoSegment, ofs, cells[i]);
      }
    }
    return;
  }
  // Text memory holds each cell as character then attribute: the cells'
  // words as a little-endian machine stores them.
  uint8_t* p = VideoMemory(VideoSegment) + ofs;
  if (std::memcmp(p, cells, size_t(n) * 2) == 0) return;
  std::memcpy(p, cells, size_t(n) * 2);
  for (int i = 0; i < 2 * n; ++i) NoteVideoWrite();
}
