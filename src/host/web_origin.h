// Which pages may call on the web line. A browser names the origin of the
// page that opens a WebSocket; only the board's own page is let through:
// one loaded from the address the browser reached the board at (with the
// web line's port), from "localhost" when that address is a loopback one,
// or from one of the names the SysOp serves the page under (--web-host, and
// the host of --web when it names one). The request's Host is not asked: a
// page whose name an attacker has pointed at the board (DNS rebinding)
// sends that name in both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WebOrigins {
 public:
  // Pages of any origin may call (--web-origin=any).
  void AllowAny() { any_ = true; }
  // A name the page is served under: "bbs.example.org" (any port) or
  // "bbs.example.org:8443", "[2001:db8::1]:80" (that port only).
  void AddName(std::string_view name);
  // The web line's own port.
  void SetPort(uint16_t port) { port_ = port; }
  // Whether a handshake carrying this Origin may call, on a connection
  // that reached the board at localAddress ("192.0.2.1", "::1"). A client
  // that sends no Origin is no browser, and may claim anything anyway.
  bool Allows(const std::string* origin, std::string_view localAddress) const;

 private:
  struct Name {
    std::string host;  // lower case, IPv6 in brackets
    int port = -1;     // -1: any
  };
  bool any_ = false;
  uint16_t port_ = 0;
  std::vector<Name> names_;
};

// The host of a "HOST:PORT" listening address when it names one host (not
// a wildcard such as 0.0.0.0, :: or an empty host); empty otherwise.
std::string ListenHostName(std::string_view hostPort);
