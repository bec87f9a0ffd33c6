// The lines' option table.
#include "host/line_options.h"

namespace {

bool SetListen(std::string_view value, LineOptions& o, std::string& error) {
  if (value.find(':') == std::string_view::npos) {
    error = "--listen wants HOST:PORT";
    return false;
  }
  o.listen = std::string(value);
  return true;
}

// A listener's address that may be left empty (the line is off).
bool SetOptionalHostPort(std::string_view value, const char* option, std::string& field, std::string& error) {
  // An empty value skips the colon test and is stored, clearing whatever an earlier use of the
  // option had set.
  if (!value.empty() && value.find(':') == std::string_view::npos) {
    // The option name comes without its dashes, so "web" gives "--web wants HOST:PORT".
    error = std::string("--") + option + " wants HOST:PORT";
    return false;
  }
  field = std::string(value);
  return true;
}

bool SetWeb(std::string_view value, LineOptions& o, std::string& error) {
  return SetOptionalHostPort(value, "web", o.web, error);
}

bool SetSsh(std::string_view value, LineOptions& o, std::string& error) {
  return SetOptionalHostPort(value, "ssh", o.ssh, error);
}

bool SetRaw(std::string_view value, LineOptions& o, std::string& error) {
  return SetOptionalHostPort(value, "raw", o.raw, error);
}

bool SetWebOrigin(std::string_view value, LineOptions& o, std::string& error) {
  if (value != "any" && value != "own") {
    error = "--web-origin wants any or own";
    return false;
  }
  // Only the two accepted words get this far, so false here means "own".
  o.webAnyOrigin = value == "any";
  return true;
}

// Given again or as a list (a,b), the names add up.
bool SetWebHost(std::string_view value, LineOptions& o, std::string& error) {
  // Counts this call's names alone, since o.webHosts may already hold names from an earlier use
  // and its size would not show that this value gave none.
  size_t added = 0;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view name = value.substr(0, comma);
    // The rest is cut off before the name is examined, so skipping an empty piece still advances
    // the loop. "a, b" yields "a" and leaves " b", which the next round trims to "b".
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Stray commas are harmless: "a,,b" adds two names, but "," alone adds none and ends in the
    // error after the loop.
    if (name.empty()) continue;
    // Colon and brackets admit a port and forms such as [::1]:8080; a slash is refused, so a whole
    // URL does not pass.
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.:[]") !=
        std::string_view::npos) {
      error = "--web-host wants host names (NAME or NAME:PORT, comma-separated)";
      return false;
    }
    o.webHosts.emplace_back(name);
    ++added;
  }
  if (!added) {
    error = "--web-host wants a host name";
    return false;
  }
  return true;
}

// The words match exactly, in lower case: "UTF8" or "utf-8" is refused and leaves o.charset as it
// was.
bool SetCharset(std::string_view value, LineOptions& o, std::string& error) {
  if (value == "auto") {
    o.charset = CharsetChoice::Auto;
  } else if (value == "cp437") {
    o.charset = CharsetChoice::Cp437;
  } else if (value == "utf8") {
    o.charset = CharsetChoice::Utf8;
  } else {
    error = "--charset wants auto, cp437 or utf8";
    return false;
  }
  return true;
}

// Each row holds the name without dashes, the help text and the setter. Renaming web, ssh or raw
// also means changing the name its setter passes for the error message.
const Option<LineOptions> kTable[] = {
    {"listen",
     "  --listen=HOST:PORT      where callers connect by telnet (default\n"
     "                          127.0.0.1:2323)\n",
     SetListen},
    {"web",
     "  --web=HOST:PORT         also serve the callers' web page there, a terminal\n"
     "                          on the same line (default: no web page)\n",
     SetWeb},
    {"ssh",
     "  --ssh=HOST:PORT         also take SSH callers there, on the same line; the\n"
     "                          host key is qfbbs.sshkey, made on first use (default:\n"
     "                          no SSH line)\n",
     SetSsh},
    {"raw",
     "  --raw=HOST:PORT         also take callers that speak no telnet there (a\n"
     "                          terminal program through socat, netcat), on the same\n"
     "                          line, in CP437 unless --charset says (default: none)\n",
     SetRaw},
    {"web-origin",
     "  --web-origin=any|own    take web calls from pages of any origin, or only\n"
     "                          from the board's own page (default own)\n",
     SetWebOrigin},
    {"web-host",
     "  --web-host=NAME[,NAME]  a name the web page is served under (NAME or\n"
     "                          NAME:PORT; may be given again): its pages may call\n"
     "                          besides the board's own address\n",
     SetWebHost},
    {"charset",
     "  --charset=auto|cp437|utf8\n"
     "                          the character set of telnet callers: auto (default)\n"
     "                          asks each caller's client and sends UTF-8 to UTF-8\n"
     "                          terminals, the PC's own bytes to the others\n",
     SetCharset},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and it views
// static storage rather than a copy.
std::span<const Option<LineOptions>> LineOptionTable() { return kTable; }
