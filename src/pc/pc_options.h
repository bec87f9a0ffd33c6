// The emulated PC's options: whether its serial line is paced as a real
// one, and which backend shows its console. One table (name, help, parser)
// that the platform start reads for the command line, the QFBBS_*
// environment variables and --help.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/option_table.h"

// Which backend draws the console: the terminal's 80x25 screen, the plain
// text lines of standard output, or (auto) the screen when standard input
// and output are a terminal.
enum class ConsoleChoice : uint8_t { Auto, Tty, Plain };

struct PcOptions {
  // Pace both UARTs (and the modem behind them) at the connect speed.
  bool pace = false;
  ConsoleChoice console = ConsoleChoice::Auto;
};

// "pace", "console".
std::span<const Option<PcOptions>> PcOptionTable();
