// Direct writes into the text screen's memory.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

extern uint16_t VideoSegment;
extern bool WaitRetrace;
extern uint8_t VideoMode;
extern uint8_t DisplayKind;  // 0 mono, 1 CGA, 2 EGA, 3 MCGA, 4 VGA

void InitVideo();
void ScreenWrite(const PString& s, uint8_t row, uint8_t col, uint8_t attr);
// A prebuilt run of cells (character | attribute << 8) at row, col, stored
// only when the screen does not show exactly them already (with WaitRetrace:
// always, cell by cell, each in a retrace as ScreenWrite stores them).
void ScreenWriteCells(const uint16_t* cells, int n, uint8_t row, uint8_t col);
uint8_t DetectDisplay();
uint8_t GetVideoMode();
uint16_t ScreenOffset(uint8_t row, uint8_t col);
