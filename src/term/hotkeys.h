// The SysOp's function keys during a call, and chat.
#pragma once

#include <cstdint>

enum class HotKeyPlace { DuringOutput, WhileWaiting };

// Carry out function key `scan`; true when the call ended (emergency log-off).
bool HandleHotKey(uint8_t scan, HotKeyPlace place);
void Chat();
