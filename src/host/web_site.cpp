// Answers to the web line's requests.
#include "host/web_site.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <cstdint>

#include "host/web_assets.h"

namespace {

// Must match the protocol's value byte for byte; with any other, browsers reject the accept value
// and drop the connection.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The page loads nothing from anywhere else and may not be framed.
constexpr std::string_view kFileHeaders =
    "Cache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; frame-ancestors 'none'\r\n";

// The views returned point at string literals, so they outlive the call; ErrorAnswer relies on
// this when it uses one as the body.
std::string_view Reason(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

std::string StatusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(Reason(status)) + "\r\n";
}

// The reason phrase serves as the body too. extraHeaders must be whole lines, each ended by CRLF,
// because the Connection field is appended straight after them.
WebAnswer ErrorAnswer(int status, std::string_view extraHeaders = {}) {
  std::string_view text = Reason(status);
  WebAnswer a;
  a.status = status;
  a.head = StatusLine(status);
  a.head += "Content-Type: text/plain; charset=utf-8\r\n";
  a.head += "Content-Length: " + std::to_string(text.size()) + "\r\n";
  a.head += extraHeaders;
  a.head += "Connection: close\r\n\r\n";
  a.body = text;
  return a;
}

WebAnswer Handshake(const HttpRequest& r, const WebOrigins& origins, std::string_view localAddress) {
  bool upgrade = r.HeaderHasToken("upgrade", "websocket") && r.HeaderHasToken("connection", "upgrade");
  // A plain visit to /ws, with neither field, is told to upgrade (426); a handshake that has only
  // some of its parts falls through to the 400 below.
  if (!r.Header("upgrade") && !r.Header("sec-websocket-key"))
    return ErrorAnswer(426, "Upgrade: websocket\r\nConnection: Upgrade\r\n");
  if (!upgrade || r.method != "GET" || r.version != "HTTP/1.1" || !r.Header("host")) return ErrorAnswer(400);
  const std::string* version = r.Header("sec-websocket-version");
  // The reply names version 13, so a client that speaks several can try again with it.
  if (!version || *version != "13") return ErrorAnswer(426, "Sec-WebSocket-Version: 13\r\n");
  const std::string* key = r.Header("sec-websocket-key");
  if (!key || !ValidWebSocketKey(*key)) return ErrorAnswer(400);
  // The origin is asked last, so a 403 means the handshake was otherwise well formed.
  if (!origins.Allows(r.Header("origin"), localAddress)) return ErrorAnswer(403);
  WebAnswer a;
  // This flag tells the caller to keep the connection as a WebSocket; accordingly the head carries
  // no "Connection: close" and there is no body.
  a.upgrade = true;
  a.status = 101;
  a.head = StatusLine(101);
  a.head += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  a.head += WebSocketAccept(*key);
  a.head += "\r\n\r\n";
  return a;
}

// The page with the board's name as its title, or as built when there is
// none.
std::string TitledPage(std::string_view page, const PageTitle& title) {
  // Calling an empty std::function would throw, so a missing source is turned into an empty name
  // first.
  std::string name = title ? title() : std::string();
  constexpr std::string_view kOpen = "<title>", kClose = "</title>";
  size_t open = page.find(kOpen);
  size_t close = page.find(kClose);
  if (name.empty() || open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::string(page);
  // Moving past the opening tag keeps both tags and replaces only the text between them:
  // "<title>Old</title>" with the name "A&B" becomes "<title>A&amp;B</title>".
  open += kOpen.size();
  return std::string(page.substr(0, open)) + HtmlEscape(name) + std::string(page.substr(close));
}

}  // namespace

// One pass over the input, so the "&" of a reference just written is not escaped again. Bytes of
// multi-byte UTF-8 characters match none of the cases and pass unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

WebAnswer WebError(int status) { return ErrorAnswer(status); }

WebAnswer AnswerWebRequest(const HttpRequest& r, const WebOrigins& origins, std::string_view localAddress,
                           const PageTitle& title) {
  std::string_view path = r.Path();
  // The WebSocket path is taken first, since the tests below would refuse its Upgrade field;
  // Handshake makes its own checks of method and version.
  if (path == kWebSocketPath) return Handshake(r, origins, localAddress);
  // Any other protocol, or a WebSocket anywhere but /ws, is refused.
  if (r.Header("upgrade")) return ErrorAnswer(400);
  bool head = r.method == "HEAD";
  if (r.method != "GET" && !head) return ErrorAnswer(405, "Allow: GET, HEAD\r\n");
  // No request here has a body, and none is read.
  const std::string* length = r.Header("content-length");
  // A "Content-Length: 0" announces no body and is let through; any other value, or any transfer
  // coding, is refused.
  if ((length && *length != "0") || r.Header("transfer-encoding")) return ErrorAnswer(400);
  const WebAsset* asset = FindWebAsset(path);
  if (!asset) return ErrorAnswer(404);
  // The page itself is made for each request, its title the board's name,
  // and goes out behind the head; the other files are sent from where they lie.
  const bool page = path == "/";
  // The title is put in before the head is written because it changes the page's size, and
  // Content-Length must count the finished bytes.
  const std::string titled = page ? TitledPage(asset->body, title) : std::string();
  WebAnswer a;
  a.status = 200;
  a.head = StatusLine(200);
  a.head += "Content-Type: " + std::string(asset->type) + "\r\n";
  a.head += "Content-Length: " + std::to_string(page ? titled.size() : asset->body.size()) + "\r\n";
  a.head += kFileHeaders;
  a.head += "Connection: close\r\n\r\n";
  // HEAD gets the same fields as GET, with the length the file would have, but no content.
  if (head) return a;
  if (page) {
    // The body is only a view, and titled is destroyed on return, so the page is copied into the
    // head, which owns its bytes. For the page, head is therefore longer than the header fields
    // alone.
    a.head += titled;
  } else {
    a.body = asset->body;
  }
  return a;
}

// The key is hashed as the text the client sent, not decoded first. The 20 bytes of the digest
// become 28 characters, the last one padding.
std::string WebSocketAccept(std::string_view key) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  sha1_update(&ctx, kGuid.size(), reinterpret_cast<const uint8_t*>(kGuid.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  // The raw encoder writes exactly this many characters and no terminator, so the string must have
  // its full size beforehand.
  std::string out(BASE64_ENCODE_RAW_LENGTH(sizeof digest), '\0');
  base64_encode_raw(out.data(), sizeof digest, digest);
  return out;
}

bool ValidWebSocketKey(std::string_view key) {
  // 16 bytes take 22 characters and two of padding; the decoder alone
  // would also let blanks through.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (char c : key.substr(0, 22)) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  // The macro gives an upper bound, larger than the 16 bytes wanted, which is why the decoded
  // count is compared below.
  uint8_t out[BASE64_DECODE_LENGTH(24)];
  // Goes in as the room in out and comes back as the number of bytes decoded.
  size_t n = sizeof out;
  return base64_decode_update(&ctx, &n, out, key.size(), key.data()) && base64_decode_final(&ctx) && n == 16;
}
