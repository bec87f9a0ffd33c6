// Key and line input from the caller and the console.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

uint8_t WaitKey();
void InputLine(int maxLength, PString& reply, bool masked = false);
bool InvalidName(const PString& name);
