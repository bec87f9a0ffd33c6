// Platform start: read the platform's own options (--name=value or QFBBS_*
// environment variables), build the machine (interrupt controllers, UARTs,
// display, console, modem and its telephone line), and keep the remaining
// arguments for the board.
#pragma once

#include "pc/pstring.h"

class Uart8250;

void PcStart(int argc, char** argv);
// The board's own command line, without the platform's options.
int ParamCount();
PString ParamStr(int i);
// Tests: set the board's command line.
void PcSetParams(int argc, const char* const* argv);
// The UART of COM1 or COM2 (nullptr for absent ports).
Uart8250* PcUart(int com);
