// The lines' options: where callers connect by telnet and by SSH, where the
// web page is served and whose pages may call, which character set callers get. One
// table (name, help, parser) that the platform start reads for the command
// line, the QFBBS_* environment variables and --help.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/option_table.h"

// The character set each caller is served in: chosen per call from what
// his client says (auto), or the same for every call.
enum class CharsetChoice : uint8_t { Auto, Cp437, Utf8 };

struct LineOptions {
  // Where callers connect: "HOST:PORT" ("[v6addr]:PORT" for IPv6).
  std::string listen = "127.0.0.1:2323";
  // Where the web page is served and its WebSocket calls come in
  // ("HOST:PORT"); empty: no web line.
  std::string web;
  // Take WebSocket calls from pages of any origin, not only the board's own.
  bool webAnyOrigin = false;
  // The names the SysOp serves the web page under ("bbs.example.org",
  // "bbs.example.org:8443"), whose pages may call besides the board's own
  // address.
  std::vector<std::string> webHosts;
  // Where SSH callers connect ("HOST:PORT"); empty: no SSH line.
  std::string ssh;
  // Where clients that speak no telnet connect (a serial terminal program
  // through socat, netcat, a WiFi modem in transparent mode): "HOST:PORT";
  // empty: no raw line.
  std::string raw;
  CharsetChoice charset = CharsetChoice::Auto;
};

// "listen", "web", "ssh", "raw", "web-origin", "web-host", "charset".
std::span<const Option<LineOptions>> LineOptionTable();
