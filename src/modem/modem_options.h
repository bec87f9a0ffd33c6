// The modem's options, as the platform start reads them (--name=value
// arguments or QFBBS_* environment variables).
#pragma once

#include <string>
#include <string_view>

// The character set each caller is served in: chosen per call from what
// his client says (auto), or the same for every call.
enum class CharsetChoice : uint8_t { Auto, Cp437, Utf8 };

struct ModemOptions {
  // Where callers connect: "HOST:PORT" ("[v6addr]:PORT" for IPv6).
  std::string listen = "127.0.0.1:2323";
  // Where the web page is served and its WebSocket calls come in
  // ("HOST:PORT"); empty: no web line.
  std::string web;
  // Take WebSocket calls from pages of any origin, not only the board's own.
  bool webAnyOrigin = false;
  // The port the modem is plugged into: 1 or 2; 0 for whichever of COM1
  // and COM2 the board opens first (raises DTR on).
  int com = 0;
  // The speed the modem reports on connecting: 300, 1200 or 2400 (4800 and
  // 9600, whose codes 11 and 12 the board does not know, for tests).
  int connectSpeed = 2400;
  // Pace the line at the connect speed, ten bit times a byte: the modem
  // paces what it delivers to the port, the platform start sets the UARTs
  // to pace what the board sends. Otherwise bytes go as fast as taken.
  bool pace = false;
  // How long the handshake takes between answering and carrier.
  int connectTimeMs = 1500;
  CharsetChoice charset = CharsetChoice::Auto;
  // Minutes without a byte from the caller after which the modem drops
  // the carrier, so one silent caller cannot hold the only line (0: never).
  // While a door runs, bytes either way count.
  int idleLimitMin = 15;
};

enum class ModemOptionResult { NotModem, Ok, Bad };

// Apply one option given by its name without the leading dashes ("listen",
// "modem-com", "connect-speed", "connect-time", "pace", "charset", "web",
// "web-origin", "idle-limit"). A flag given with no value is on. Bad values
// leave the options unchanged and say why.
ModemOptionResult ModemSetOption(std::string_view name, std::string_view value, ModemOptions& options,
                                 std::string& error);

// Lines for --help, one per option.
const char* ModemOptionsHelp();
