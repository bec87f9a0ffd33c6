// Platform start: read the platform's own options (--name=value or QFBBS_*
// environment variables), build the machine (interrupt controllers, UARTs,
// display, console, modem and its telephone line), and keep the remaining
// arguments for the board.
#pragma once

#include <string>

#include "modem/modem_options.h"

class Uart8250;
class ConsoleBackend;
class PhoneLine;

void PcStart(int argc, char** argv);
// The machine itself: interrupt controllers, BIOS, display, COM1 and COM2,
// the console backend (kept when null) and the modem on its line (the TCP
// listener when line is null). PcStart uses it; tests build their machine
// with a scripted console and line. False with a message on failure.
bool PcBuildMachine(ConsoleBackend* console, const ModemOptions& modemOptions, PhoneLine* line, std::string& error);
// The UART of COM1 or COM2 (nullptr for absent ports).
Uart8250* PcUart(int com);
