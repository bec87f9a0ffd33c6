// The modem's options: the port it is plugged into, the speed it reports,
// how long its handshake takes, when it drops a silent caller. One table
// (name, help, parser) that the platform start reads for the command line,
// the QFBBS_* environment variables and --help.
#pragma once

#include <span>

#include "runtime/option_table.h"

struct ModemOptions {
  // The port the modem is plugged into: 1 or 2; 0 for whichever of COM1
  // and COM2 the board opens first (raises DTR on).
  int com = 0;
  // The speed the modem reports on connecting: 300, 1200 or 2400 (4800 and
  // 9600, whose codes 11 and 12 the board does not know, for tests).
  int connectSpeed = 2400;
  // Pace the line at the connect speed, ten bit times a byte: the modem
  // paces what it delivers to the port. The PC's --pace sets it (the UARTs
  // pace what the board sends); otherwise bytes go as fast as taken.
  bool pace = false;
  // How long the handshake takes between answering and carrier.
  int connectTimeMs = 1500;
  // Minutes without a byte from the caller after which the modem drops
  // the carrier, so one silent caller cannot hold the only line (0: never).
  // While a door runs, bytes either way count.
  int idleLimitMin = 15;
};

// "modem-com", "connect-speed", "connect-time", "idle-limit".
std::span<const Option<ModemOptions>> ModemOptionTable();
