// The origins the web line takes calls from.
#include "host/web_origin.h"

#include "host/http_request.h"

namespace {

// "host[:port]" into its host (IPv6 kept in brackets) and port (-1 when
// none is given); false when malformed.
bool SplitAuthority(std::string_view s, std::string& host, int& port) {
  // The port stays -1 when the text ends after the host, which callers read as "none given".
  port = -1;
  size_t colon;
  if (!s.empty() && s.front() == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(s.substr(0, close + 1));
    s.remove_prefix(close + 1);
    if (s.empty()) return true;
    if (s.front() != ':') return false;
    // The bracketed host is already cut off here, so the colon leads what is left: "[::1]:80"
    // leaves ":80".
    colon = 0;
  } else {
    colon = s.rfind(':');
    host = std::string(s.substr(0, colon));
    if (colon == std::string_view::npos) return !host.empty();
  }
  std::string_view digits = s.substr(colon + 1);
  // At most five digits keeps std::stoi within an int; 99999 still converts and is then refused by
  // the range check.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  port = std::stoi(std::string(digits));
  return !host.empty() && port <= 65535;
}

bool IsLoopback(std::string_view address) {
  return address.substr(0, 4) == "127." || address == "::1" || address.substr(0, 11) == "::ffff:127.";
}

}  // namespace

void WebOrigins::AddName(std::string_view name) {
  Name n;
  // A malformed name is dropped without a word. Lower case here and in Allows lets the hosts be
  // compared exactly.
  if (SplitAuthority(LowerAscii(name), n.host, n.port)) names_.push_back(std::move(n));
}

bool WebOrigins::Allows(const std::string* originField, std::string_view localAddress) const {
  if (any_ || !originField) return true;
  std::string origin = LowerAscii(*originField);
  int defaultPort;
  std::string_view rest = origin;
  if (rest.substr(0, 7) == "http://") {
    defaultPort = 80;
    rest.remove_prefix(7);
  } else if (rest.substr(0, 8) == "https://") {
    defaultPort = 443;
    rest.remove_prefix(8);
  } else {
    return false;  // "null", another scheme
  }
  std::string host;
  int port;
  if (!SplitAuthority(rest, host, port)) return false;
  if (port < 0) port = defaultPort;
  // Names come before the check of the line's own port: one added without a port matches a page
  // served on any other port.
  for (const Name& n : names_)
    if (n.host == host && (n.port < 0 || n.port == port)) return true;
  if (port != port_) return false;
  // The address he reached the board at, as a browser writes it.
  std::string local(localAddress);
  if (local.substr(0, 7) == "::ffff:" && local.find('.') != std::string::npos) local.erase(0, 7);
  // SplitAuthority keeps the brackets on an IPv6 host, so "::1" must become "[::1]" to match.
  if (local.find(':') != std::string::npos) local = "[" + local + "]";
  if (host == local) return true;
  return host == "localhost" && IsLoopback(localAddress);
}

std::string ListenHostName(std::string_view hostPort) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos) return "";
  std::string host(hostPort.substr(0, colon));
  // Brackets come off before the wildcard test, so "[::]:80" is seen as "::" and gives an empty
  // result.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host == "0.0.0.0" || host == "::" || host == "*") return "";
  return host;
}
