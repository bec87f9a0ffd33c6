// The SysOp's commands on the user menu.
#pragma once

#include <cstdint>

void SysOpCommand(uint8_t key);
void RunEditor();
void CloseBoard();
