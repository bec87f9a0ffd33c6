// Platform start: read the options (--name=value or QFBBS_* environment
// variables, from their owners' tables), build the machine (interrupt
// controllers, UARTs, display, console, modem and its telephone line), and
// keep the remaining arguments for the board.
#pragma once

#include <string>

#include "host/line_options.h"
#include "modem/modem_options.h"
#include "pc/pc_options.h"

class Uart8250;
class ConsoleBackend;
class PhoneLine;

enum class PlatformMode { Board, Check, Attach };
// Board: the machine is built and the board's main routine may run. Check,
// Attach: --check or --attach was asked for and nothing was started. --help and refused
// options end the program here.
PlatformMode PcStart(int argc, char** argv);
// The machine itself: interrupt controllers, BIOS, display, COM1 and COM2
// (paced as pcOptions say, the modem with them), the console backend (kept
// when null) and the modem on its line (the listeners lineOptions name when
// line is null). PcStart uses it; tests build their machine with a scripted
// console and line. False with a message on failure (and in whatToDo, when
// given, the line's own advice: ModemStart).
bool PcBuildMachine(ConsoleBackend* console, const PcOptions& pcOptions, const LineOptions& lineOptions,
                    ModemOptions modemOptions, PhoneLine* line, std::string& error, std::string* whatToDo = nullptr);
// The UART of COM1 or COM2 (nullptr for absent ports).
Uart8250* PcUart(int com);
