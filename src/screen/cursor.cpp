// The cursor's shape: read at start, put back by an exit procedure however
// the program ends.
#include "screen/cursor.h"

#include "pc/cpu.h"
#include "runtime/exitproc.h"

uint16_t SavedCursor = 0;

namespace {

ExitProcType SavedExitProc = nullptr;

}  // namespace

bool IsMonochrome() {
  Registers r;
  r.ax = 0x0F00;
  Intr(0x10, r);
  return r.al() == 7;
}

void GetCursorShape(uint16_t& shape) {
  Registers r;
  r.ax = 0x0300;
  r.bx = 0;
  Intr(0x10, r);
  // Some BIOSes report the colour default in mode 7; the monochrome
  // underline is what such a screen really shows.
  shape = (r.cx == 0x0607 && IsMonochrome()) ? 0x0C0D : r.cx;
}

void SetCursorShape(uint16_t shape) {
  Registers r;
  r.ax = 0x0100;
  r.cx = shape;
  Intr(0x10, r);
}

void SetCursor(uint8_t kind) {
  uint16_t last = IsMonochrome() ? 13 : 7;
  switch (kind) {
    case 0: SetCursorShape(uint16_t(((last - 1) << 8) | last)); break;
    case 1: SetCursorShape(last); break;
    case 2: SetCursorShape(0x2000); break;
    case 3: SetCursorShape(SavedCursor); break;
    default: break;
  }
}

void SaveCursor() {
  // Started twice, the unit stays linked once: linking itself as its own
  // successor would make the chain run forever.
  if (ExitProc != RestoreCursor) {
    SavedExitProc = ExitProc;
    ExitProc = RestoreCursor;
  }
  GetCursorShape(SavedCursor);
}

void RestoreCursor() {
  SetCursor(3);
  ExitProc = SavedExitProc;
}
