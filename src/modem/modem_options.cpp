// Parsing of the modem's options.
#include "modem/modem_options.h"

#include <charconv>

namespace {

// Turns one option name and its text value into a field of ModemOptions. ModemSetOption finds the
// name in a chain of comparisons, checks the value with ParseInt, ParseFlag or a direct
// comparison, and stores it only once it has passed. The result tells a bad value, explained in
// error, from a name that is not handled here. Each call stands alone, so a later setting of the
// same option replaces the earlier one.
constexpr int kMinConnectTimeMs = 200;

// Takes plain decimal only and leaves out alone on failure, so callers can test the range right
// after it in the same condition.
bool ParseInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number must use up the whole text: "1200" passes, while "1200x" stops early at the x and
  // is refused. So are "+5" and " 5", which from_chars does not accept, and a value too big for an
  // int, which sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = v;
  return true;
}

bool ParseFlag(std::string_view text, bool& out) {
  // Empty text counts as on, which lets a flag be given by name alone. The words match in lower
  // case only: "Yes" is refused.
  if (text.empty() || text == "1" || text == "yes" || text == "on" || text == "true") {
    out = true;
  } else if (text == "0" || text == "no" || text == "off" || text == "false") {
    out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

ModemOptionResult ModemSetOption(std::string_view name, std::string_view value, ModemOptions& options,
                                 std::string& error) {
  int n = 0;
  if (name == "listen") {
    // Only the presence of a colon is checked; host and port are not looked at here.
    if (value.find(':') == std::string_view::npos) {
      error = "--listen wants HOST:PORT";
      return ModemOptionResult::Bad;
    }
    options.listen = std::string(value);
  } else if (name == "web") {
    // Unlike listen, an empty value is accepted and turns the web line off again.
    if (!value.empty() && value.find(':') == std::string_view::npos) {
      error = "--web wants HOST:PORT";
      return ModemOptionResult::Bad;
    }
    options.web = std::string(value);
  } else if (name == "web-origin") {
    if (value != "any" && value != "own") {
      error = "--web-origin wants any or own";
      return ModemOptionResult::Bad;
    }
    options.webAnyOrigin = value == "any";
  } else if (name == "modem-com") {
    // 0 passes too and brings back the default, the first port the board opens.
    if (!ParseInt(value, n) || n < 0 || n > 2) {
      error = "--modem-com wants 1 or 2";
      return ModemOptionResult::Bad;
    }
    options.com = n;
  } else if (name == "connect-speed") {
    // A fixed set, not a range: 2400 passes, 2401 does not.
    if (!ParseInt(value, n) || (n != 300 && n != 1200 && n != 2400 && n != 4800 && n != 9600)) {
      error = "--connect-speed wants 300, 1200, 2400, 4800 or 9600";
      return ModemOptionResult::Bad;
    }
    options.connectSpeed = n;
  } else if (name == "connect-time") {
    // The board throws away what the modem sends in the first moments after
    // its ATA (the RING that came with the call): a carrier faster than that
    // would take the CONNECT result with it.
    if (!ParseInt(value, n) || n < kMinConnectTimeMs || n > 60000) {
      // The 200 is spelled out here and in the help text, so a change of kMinConnectTimeMs must be
      // made in all three places.
      error = "--connect-time wants milliseconds from 200 to 60000";
      return ModemOptionResult::Bad;
    }
    options.connectTimeMs = n;
  } else if (name == "charset") {
    // Names must match exactly; "UTF-8" or "CP437" in capitals ends in the error below.
    if (value == "auto") {
      options.charset = CharsetChoice::Auto;
    } else if (value == "cp437") {
      options.charset = CharsetChoice::Cp437;
    } else if (value == "utf8") {
      options.charset = CharsetChoice::Utf8;
    } else {
      error = "--charset wants auto, cp437 or utf8";
      return ModemOptionResult::Bad;
    }
  } else if (name == "idle-limit") {
    // The top is one day, 24 * 60 = 1440 minutes. Only 0 means no limit; -1 is refused.
    if (!ParseInt(value, n) || n < 0 || n > 1440) {
      error = "--idle-limit wants minutes from 0 (no limit) to 1440";
      return ModemOptionResult::Bad;
    }
    options.idleLimitMin = n;
  } else if (name == "pace") {
    bool on = false;
    if (!ParseFlag(value, on)) {
      error = "--pace wants no value, 1 or 0";
      return ModemOptionResult::Bad;
    }
    options.pace = on;
  } else {
    // Neither options nor error has been touched here, so the caller is free to try the name
    // elsewhere.
    return ModemOptionResult::NotModem;
  }
  return ModemOptionResult::Ok;
}

// One string literal joined from the pieces, so the caller must not free it. The defaults in it
// are typed by hand and must follow the initial values in ModemOptions, such as 1500 for
// connectTimeMs.
const char* ModemOptionsHelp() {
  return "  --listen=HOST:PORT      where callers connect by telnet (default 127.0.0.1:2323)\n"
         "  --web=HOST:PORT         also serve the callers' web page there, a terminal\n"
         "                          on the same line (default: no web page)\n"
         "  --web-origin=any|own    take web calls from pages of any origin, or only\n"
         "                          from the board's own page (default own)\n"
         "  --modem-com=1|2         the port the modem is on (default: the one the board opens)\n"
         "  --connect-speed=SPEED   the speed reported on answering: 300, 1200 or 2400\n"
         "                          (default 2400); 4800 and 9600 play a faster modem\n"
         "                          whose result codes the board does not know\n"
         "  --connect-time=MS       time from answering to carrier, 200 to 60000\n"
         "                          (default 1500)\n"
         "  --pace                  pace the line at the connect speed, ten bit times\n"
         "                          a byte, both ways, as a real modem line (what\n"
         "                          callers type always reaches the board at that pace)\n"
         "  --charset=auto|cp437|utf8\n"
         "                          the character set of telnet callers: auto (default)\n"
         "                          asks each caller's client and sends UTF-8 to UTF-8\n"
         "                          terminals, the PC's own bytes to the others\n"
         "  --idle-limit=MIN        drop a caller who sends nothing for MIN minutes\n"
         "                          (default 15; 0: never)\n";
}
