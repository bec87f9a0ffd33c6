// The modem's option table.
#include "modem/modem_options.h"

namespace {

// The board throws away what the modem sends in the first moments after
// its ATA (the RING that came with the call): a carrier faster than that
// would take the CONNECT result with it.
constexpr int kMinConnectTimeMs = 200;

// 0 passes as well as 1 and 2: it is the default, the port the board opens first.
bool SetCom(std::string_view value, ModemOptions& o, std::string& error) {
  if (ParseIntIn(value, 0, 2, o.com)) return true;
  error = "--modem-com wants 1 or 2";
  return false;
}

bool SetConnectSpeed(std::string_view value, ModemOptions& o, std::string& error) {
  // Parsed into a local first, so a number in range that is no listed speed, such as 1000, leaves
  // connectSpeed as it was.
  int n = 0;
  if (ParseIntIn(value, 300, 9600, n) && (n == 300 || n == 1200 || n == 2400 || n == 4800 || n == 9600)) {
    o.connectSpeed = n;
    return true;
  }
  error = "--connect-speed wants 300, 1200, 2400, 4800 or 9600";
  return false;
}

bool SetConnectTime(std::string_view value, ModemOptions& o, std::string& error) {
  // The lower bound is the constant above, but the error and help texts spell out 200 themselves:
  // change all three together.
  if (ParseIntIn(value, kMinConnectTimeMs, 60000, o.connectTimeMs)) return true;
  error = "--connect-time wants milliseconds from 200 to 60000";
  return false;
}

bool SetIdleLimit(std::string_view value, ModemOptions& o, std::string& error) {
  // 0 has to stay in range, since it turns the limit off; 1440 minutes is one day.
  if (ParseIntIn(value, 0, 1440, o.idleLimitMin)) return true;
  error = "--idle-limit wants minutes from 0 (no limit) to 1440";
  return false;
}

// The defaults quoted in the help (2400, 1500, 15) are plain text, not taken from ModemOptions: a
// changed initializer there needs its line changed here.
const Option<ModemOptions> kTable[] = {
    {"modem-com",
     "  --modem-com=1|2         the port the modem is on (default: the one the\n"
     "                          board opens)\n",
     SetCom},
    {"connect-speed",
     "  --connect-speed=SPEED   the speed reported on answering: 300, 1200 or 2400\n"
     "                          (default 2400); 4800 and 9600 play a faster modem\n"
     "                          whose result codes the board does not know\n",
     SetConnectSpeed},
    {"connect-time",
     "  --connect-time=MS       time from answering to carrier, 200 to 60000\n"
     "                          (default 1500)\n",
     SetConnectTime},
    {"idle-limit",
     "  --idle-limit=MIN        drop a caller who sends nothing for MIN minutes\n"
     "                          (default 15; 0: never)\n",
     SetIdleLimit},
};

}  // namespace

// The span views a static array, so callers may keep it.
std::span<const Option<ModemOptions>> ModemOptionTable() { return kTable; }
