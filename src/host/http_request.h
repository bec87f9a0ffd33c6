// An HTTP/1.1 request head (RFC 9112): the request line and the header
// fields, read from the bytes a browser has sent so far.
//
// Only what the web line needs: no body is read (a request with one is
// refused), no obsolete line folding. Lines may end in CR LF or a bare LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  // In the order received; names in lower case, values without the
  // blanks around them.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first field of that (lower-case) name, or nullptr.
  const std::string* Header(std::string_view name) const;
  // Whether a comma-separated field lists token, compared without case.
  bool HeaderHasToken(std::string_view name, std::string_view token) const;
  // The target's path: without the query.
  std::string_view Path() const;
};

enum class HttpReadStatus {
  Incomplete,  // the head has not ended yet
  Complete,    // request holds it; size is the bytes it took
  Bad,         // not a well-formed request head
  TooLarge,    // no end of the head within the limit
};

HttpReadStatus ReadHttpRequest(std::string_view data, size_t maxBytes, HttpRequest& request, size_t& size);

// ASCII lower case.
std::string LowerAscii(std::string_view s);
