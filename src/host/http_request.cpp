// Reading an HTTP request head.
#include "host/http_request.h"

namespace {

// Separators such as the colon, comma and blank are left out, as are control bytes and 80h-FFh.
bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Empty text is refused, so a header line that starts with its colon or a request line that starts
// with a blank fails here.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsTokenChar(c)) return false;
  return true;
}

// Visible characters, blanks and tabs, and bytes 80h-FFh; no other control.
bool IsFieldValue(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes 80h-FFh would be negative and fall under the control-byte test
    // without this cast.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 ? c != '\t' : u == 0x7F) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at the first two blanks; a third one ends up in version and fails its length check, and
// two in a row leave target empty. r is filled in only after all checks have passed.
bool ReadRequestLine(std::string_view line, HttpRequest& r) {
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method) || target.empty()) return false;
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  // The length is tested first, so the indexes 5 to 7 exist. Any two digits pass: telling 1.0 from
  // 1.1 is left to the caller.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[5] < '0' || version[5] > '9' ||
      version[6] != '.' || version[7] < '0' || version[7] > '9')
    return false;
  r.method = method;
  r.target = target;
  r.version = version;
  return true;
}

}  // namespace

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The pointer leads into headers and holds only while that vector is unchanged.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

// Goes through all fields of that name, so a repeated field counts as one long list. For
// "keep-alive, Upgrade" and the token "upgrade", the second item is trimmed, lowered and matches.
bool HttpRequest::HeaderHasToken(std::string_view name, std::string_view token) const {
  std::string want = LowerAscii(token);
  for (const auto& [n, v] : headers) {
    if (n != name) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = TrimBlanks(rest.substr(0, comma));
      if (LowerAscii(item) == want) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::string_view HttpRequest::Path() const {
  std::string_view t = target;
  // Without a '?' find gives npos and substr keeps the whole target.
  return t.substr(0, t.find('?'));
}

// request and size are written only on Complete.
HttpReadStatus ReadHttpRequest(std::string_view data, size_t maxBytes, HttpRequest& request, size_t& size) {
  // Empty lines before the request line are skipped (RFC 9112 section 2.2).
  size_t start = 0;
  while (start < data.size() && (data[start] == '\r' || data[start] == '\n')) ++start;
  // The head ends at the first empty line.
  size_t end = std::string_view::npos;
  // At each LF, looks for another LF right after it or after one CR. In "GET / HTTP/1.1" CR LF CR
  // LF the LF at 15 is followed by CR at 16 and LF at 17, so end is 18.
  for (size_t nl = data.find('\n', start); nl != std::string_view::npos; nl = data.find('\n', nl + 1)) {
    size_t next = nl + 1;
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n') {
      end = next + 1;
      break;
    }
    // The data stops before the next line can be judged.
    if (next >= data.size()) break;
  }
  if (end == std::string_view::npos) return data.size() > maxBytes ? HttpReadStatus::TooLarge : HttpReadStatus::Incomplete;
  // end counts from the start of data, so skipped empty lines use up the limit too.
  if (end > maxBytes) return HttpReadStatus::TooLarge;

  HttpRequest r;
  std::string_view head = data.substr(start, end - start);
  bool first = true;
  while (!head.empty()) {
    // The head ends in LF, so nl is always found.
    size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the head
    // One CR before the LF is already gone; any other is refused.
    if (line.find('\r') != std::string_view::npos) return HttpReadStatus::Bad;
    if (first) {
      if (!ReadRequestLine(line, r)) return HttpReadStatus::Bad;
      first = false;
      continue;
    }
    // The first colon divides, so a value may hold more, as in "Host: a:80".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return HttpReadStatus::Bad;
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    // A blank before the colon or a folded line is refused (RFC 9112 5.1, 5.2).
    if (!IsToken(name) || !IsFieldValue(value)) return HttpReadStatus::Bad;
    // Repeated names stay separate entries.
    r.headers.emplace_back(LowerAscii(name), std::string(value));
  }
  if (first) return HttpReadStatus::Bad;
  request = std::move(r);
  size = end;
  return HttpReadStatus::Complete;
}
