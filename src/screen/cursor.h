// The cursor's shape, saved at start and put back at every program end.
#pragma once

#include <cstdint>

extern uint16_t SavedCursor;

void SaveCursor();
void RestoreCursor();
void SetCursor(uint8_t kind);  // 0 underline, 1 block, 2 hidden, 3 saved
void GetCursorShape(uint16_t& shape);
void SetCursorShape(uint16_t shape);
bool IsMonochrome();
