// What the web line answers to a browser's request: one of the page's
// fixed files, the WebSocket handshake on /ws (RFC 6455 section 4.2), or an
// error. Every answer but the handshake ends the connection.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/http_request.h"
#include "host/web_origin.h"

// The path on which WebSocket calls come in.
constexpr std::string_view kWebSocketPath = "/ws";

struct WebAnswer {
  bool upgrade = false;   // the handshake: the connection becomes a WebSocket
  int status = 0;         // 101, 200, 400, ...
  std::string head;       // status line and header fields, ended by the empty line
  std::string_view body;  // the file or error text (not sent for HEAD)
};

// The board's name in UTF-8 for the page's title, asked for each time the
// page is served (the first start may name the board after the line is up);
// empty, or no source at all, keeps the page's own title.
using PageTitle = std::function<std::string()>;

// A WebSocket handshake is taken only from a page the origins allow, on a
// connection that reached the board at localAddress.
WebAnswer AnswerWebRequest(const HttpRequest& request, const WebOrigins& origins, std::string_view localAddress,
                           const PageTitle& title = {});
// Text made safe to stand in HTML: & < > " ' as character references.
std::string HtmlEscape(std::string_view text);
// An error answer without a request to go with it (400, 408, 431).
WebAnswer WebError(int status);

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key: the base64 form
// of the SHA-1 of the key and the protocol's fixed GUID.
std::string WebSocketAccept(std::string_view key);
// A well-formed Sec-WebSocket-Key: the base64 form of 16 bytes.
bool ValidWebSocketKey(std::string_view key);
