// The console's frame: status line on row 1, console window on rows 2-24,
// key-help line on row 25.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

void ShowStatusLine();
void ShowKeyHelp();
void ResetScreen();
uint8_t MakeAttr(int foreground, int background);
int CenterColumn(const PString& text);
PString RepeatChar(uint8_t ch, int n);
