// Reading the message base by number.
#pragma once

#include <cstdint>

void ReadMessages();
void ShowMessage(int16_t number);
