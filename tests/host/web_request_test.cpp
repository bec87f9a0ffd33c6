// The web line's requests: reading a request head, and the answers to it
// (the page's files, the WebSocket handshake and its refusals).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/http_request.h"
#include "host/web_assets.h"
#include "host/web_site.h"

namespace {

// The tests lean on details of this text: a query behind the path, two tokens in Connection, and a
// version field in lower case with no blank after its colon. With() cuts it up line by line, so
// each line has to end in CRLF, the blank last one included.
const std::string kBrowserRequest =
    "GET /ws?x=1 HTTP/1.1\r\n"
    "Host: 127.0.0.1:8023\r\n"
    "User-Agent: Mozilla/5.0\r\n"
    "Upgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "sec-websocket-version:13\r\n"
    "Origin: http://127.0.0.1:8023\r\n"
    "\r\n";

// The web line on 127.0.0.1:8023, as the requests above reach it.
WebOrigins Own() {
  // The port has to be the one in the Origin of kBrowserRequest, or its handshake would be
  // refused. Each call builds a new object, so a test can add names or allow any origin without
  // touching the others.
  WebOrigins o;
  o.SetPort(8023);
  return o;
}

// EXPECT stands here because gtest's ASSERT macros need a function that returns void. After a
// failure the test therefore goes on with whatever was read.
HttpRequest Read(const std::string& text) {
  HttpRequest r;
  size_t size = 0;
  EXPECT_EQ(ReadHttpRequest(text, 8192, r, size), HttpReadStatus::Complete) << text;
  return r;
}

TEST(HttpRequest, ReadsAHeadAndItsFields) {
  HttpRequest r;
  size_t size = 0;
  // An empty line before the request is skipped but counted, and bytes behind the head are left
  // alone. The size is thus 2 + the head's length, which is where the next request begins.
  std::string text = "\r\n" + kBrowserRequest + "next request";
  ASSERT_EQ(ReadHttpRequest(text, 8192, r, size), HttpReadStatus::Complete);
  EXPECT_EQ(size, 2 + kBrowserRequest.size());
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/ws?x=1");
  EXPECT_EQ(r.Path(), "/ws");
  EXPECT_EQ(r.version, "HTTP/1.1");
  // Header() gives a null pointer for a field that is not there, so this check has to stop the
  // test before the pointer is followed.
  ASSERT_NE(r.Header("sec-websocket-version"), nullptr);
  EXPECT_EQ(*r.Header("sec-websocket-version"), "13");
  EXPECT_EQ(*r.Header("user-agent"), "Mozilla/5.0");
  // The field reads "keep-alive, Upgrade": the list is split at its comma and compared without
  // regard to case, so the second token matches.
  EXPECT_TRUE(r.HeaderHasToken("connection", "upgrade"));
  EXPECT_FALSE(r.HeaderHasToken("connection", "close"));
  EXPECT_EQ(r.Header("cookie"), nullptr);
  // Bare line feeds end lines too.
  r = Read("GET / HTTP/1.0\nHost: x\n\n");
  EXPECT_EQ(*r.Header("host"), "x");
}

TEST(HttpRequest, WaitsForTheWholeHeadWithinItsLimit) {
  HttpRequest r;
  size_t size = 0;
  // Each proper prefix is tried, from no bytes at all to the head without its last line feed. None
  // may be taken for complete or malformed, since the rest can still arrive.
  for (size_t cut = 0; cut < kBrowserRequest.size(); ++cut)
    ASSERT_EQ(ReadHttpRequest(kBrowserRequest.substr(0, cut), 8192, r, size), HttpReadStatus::Incomplete) << cut;
  // The start is 23 bytes long, so this makes 8223 against a limit of 8192. The head has no end
  // yet, but waiting for more could not bring it back under the limit.
  std::string big = "GET / HTTP/1.1\r\nX-Pad: " + std::string(8200, 'a');
  EXPECT_EQ(ReadHttpRequest(big, 8192, r, size), HttpReadStatus::TooLarge);
  // A finished head over the limit gets the same answer, so the result doesn't depend on how much
  // arrived in one read.
  EXPECT_EQ(ReadHttpRequest(big + "\r\n\r\n", 8192, r, size), HttpReadStatus::TooLarge);
  // 23 + 8000 + 4 bytes make 8027, which is within the limit.
  std::string fits = "GET / HTTP/1.1\r\nX-Pad: " + std::string(8000, 'a') + "\r\n\r\n";
  EXPECT_EQ(ReadHttpRequest(fits, 8192, r, size), HttpReadStatus::Complete);
}

TEST(HttpRequest, RefusesMalformedHeads) {
  // Every entry ends with a blank line, so Incomplete cannot be the right answer for it. The
  // literal with \x7f is split because the b behind it would otherwise be read as another hex
  // digit.
  const std::vector<std::string> bad = {
      "GET /\r\n\r\n",                                  // no version
      "GET  / HTTP/1.1\r\n\r\n",                        // empty target
      "GET / HTTP/1.1 x\r\n\r\n",                       // a fourth word
      "GET / HTTP/11\r\n\r\n",                          // version form
      "G(T / HTTP/1.1\r\n\r\n",                         // method not a token
      "GET /\x01 HTTP/1.1\r\n\r\n",                     // control in the target
      "GET / HTTP/1.1\r\nHost : x\r\n\r\n",             // blank before the colon
      "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n",   // obsolete folding
      "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
      "GET / HTTP/1.1\r\nX: a\x7f" "b\r\n\r\n",         // DEL in a value
      "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n",              // bare CR
  };
  for (const std::string& text : bad) {
    // A new request for each text keeps fields of an earlier one out of the result.
    HttpRequest r;
    size_t size = 0;
    EXPECT_EQ(ReadHttpRequest(text, 8192, r, size), HttpReadStatus::Bad) << text;
  }
  HttpRequest r;
  size_t size = 0;
  // The zero byte is added as a character of its own: a std::string made from a plain literal
  // would end at it, and the test would see a cut-off head.
  std::string nul = std::string("GET / HTTP/1.1\r\nX: a") + '\0' + "b\r\n\r\n";
  EXPECT_EQ(ReadHttpRequest(nul, 8192, r, size), HttpReadStatus::Bad);
}

TEST(WebSite, HandshakeKeyOfTheRfcExample) {
  EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  // A key is 16 bytes in base64: 22 characters and two equals signs. The four refused ones have
  // one sign too few, a blank inside, dots for the padding (24 characters, so the length alone
  // doesn't decide) and no padding.
  EXPECT_FALSE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ="));
  EXPECT_FALSE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25j ZQ=="));
  EXPECT_FALSE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ.."));
  EXPECT_FALSE(ValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ"));

  WebAnswer a = AnswerWebRequest(Read(kBrowserRequest), Own(), "127.0.0.1");
  EXPECT_TRUE(a.upgrade);
  // The head is compared whole, so a further field or a changed order fails here too. Its blank
  // line is the last thing before the first WebSocket frame.
  EXPECT_EQ(a.head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

// The request with one field replaced (value empty: the field left out).
std::string With(const std::string& name, const std::string& value) {
  std::string out;
  size_t at = 0;
  while (at < kBrowserRequest.size()) {
    // The search finds an end every time because the text closes with CRLF. The 2 takes the line
    // end into the piece, so copied lines keep theirs.
    size_t end = kBrowserRequest.find("\r\n", at) + 2;
    std::string line = kBrowserRequest.substr(at, end - at);
    // The colon is compared too, so a name can't match a longer one that starts with it. Lower
    // case on both sides lets "Sec-WebSocket-Version" find the field written in small letters.
    if (LowerAscii(line.substr(0, name.size() + 1)) == LowerAscii(name + ":")) {
      if (!value.empty()) out += name + ": " + value + "\r\n";
    } else {
      out += line;
    }
    at = end;
  }
  return out;
}

TEST(WebSite, AnswersOnlyItsOwnFilesAndProperHandshakes) {
  struct Case {
    std::string request;
    bool anyOrigin;
    int status;
  };
  // The host "h" is none of the board's own names, and the files are still expected: the Host
  // value matters for the handshake's origin, not for these.
  auto Get = [](const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n"; };
  // On /ws a request without any upgrade, or with version 8, gets 426, which tells the client what
  // to use instead. An upgrade that is incomplete, of another kind or on another path gets 400, as
  // does a GET that announces a body. A path has to name a file exactly: "/../web/term.js" is not
  // resolved to /term.js.
  const std::vector<Case> cases = {
      {Get("/"), false, 200},
      {Get("/?reload"), false, 200},
      {Get("/term.js"), false, 200},
      {Get("/xterm.js"), false, 200},
      {Get("/font.woff2"), false, 200},
      {"HEAD /xterm.css HTTP/1.1\r\nHost: h\r\n\r\n", false, 200},
      {Get("/index.html/../../etc/passwd"), false, 404},
      {Get("/../web/term.js"), false, 404},
      {Get("//term.js"), false, 404},
      {Get("/package.json"), false, 404},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\n", false, 405},
      {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\n", false, 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", false, 400},
      // Upgrades other than a WebSocket on /ws.
      {"GET / HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n", false, 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", false, 400},
      {With("Upgrade", "h2c"), false, 400},
      {Get("/ws"), false, 426},
      {With("Connection", "keep-alive"), false, 400},
      {With("Sec-WebSocket-Version", "8"), false, 426},
      {With("Sec-WebSocket-Key", ""), false, 400},
      {With("Sec-WebSocket-Key", "c2hvcnQ="), false, 400},
      {With("Host", ""), false, 400},
      // A page of another origin, unless any is allowed; a client that is
      // no browser sends none.
      {With("Origin", "http://evil.example"), false, 403},
      {With("Origin", "http://evil.example"), true, 101},
      {With("Origin", ""), false, 101},
  };
  for (const Case& c : cases) {
    HttpRequest r = Read(c.request);
    // The origins are built anew for each case, so AllowAny() for one row doesn't open the rows
    // after it.
    WebOrigins origins = Own();
    if (c.anyOrigin) origins.AllowAny();
    WebAnswer a = AnswerWebRequest(r, origins, "127.0.0.1");
    EXPECT_EQ(a.status, c.status) << c.request;
    EXPECT_EQ(a.upgrade, c.status == 101) << c.request;
    // rfind with position 0 looks only at the start of the head. The status in the struct and the
    // one in the text are separate, so both are checked.
    EXPECT_EQ(a.head.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << a.head;
    // After 101 the connection has to live on for the frames. The other answers announce that it
    // ends.
    if (c.status != 101) {
      EXPECT_NE(a.head.find("Connection: close\r\n"), std::string::npos) << c.request;
    }
  }
}

// The board's own page: loaded from the address the browser reached it at
// (and the web line's port), from localhost on a loopback address, or from a
// name the SysOp serves it under. Never because the request's Host says so:
// a rebinding name sends itself as both Host and Origin.
TEST(WebSite, HandshakesComeOnlyFromTheBoardsOwnPage) {
  // Host and origin are given separately so that a row can let them disagree. A row not taken has
  // to end in 403, not in another refusal.
  struct Case {
    std::string host;  // the request's Host
    std::string origin;
    std::string local;  // the board's address he reached
    bool taken;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8023", "http://127.0.0.1:8023", "127.0.0.1", true},
      {"127.0.0.1:8023", "HTTPS://127.0.0.1:8023", "127.0.0.1", true},
      {"localhost:8023", "http://localhost:8023", "127.0.0.1", true},
      {"192.0.2.7:8023", "http://192.0.2.7:8023", "192.0.2.7", true},
      {"[::1]:8023", "http://[::1]:8023", "::1", true},
      {"192.0.2.7:8023", "http://192.0.2.7:8023", "::ffff:192.0.2.7", true},
      {"bbs.example.org", "https://bbs.example.org", "192.0.2.7", true},       // --web-host=bbs.example.org
      {"bbs.example.org:9000", "http://bbs.example.org:9000", "10.0.0.1", true},
      {"tls.example.org", "https://tls.example.org", "10.0.0.1", true},        // --web-host=tls.example.org:443
      {"tls.example.org:80", "http://tls.example.org", "10.0.0.1", false},
      {"127.0.0.1:8024", "http://127.0.0.1:8024", "127.0.0.1", false},         // another port of the machine
      {"rebind.evil.example:8023", "http://rebind.evil.example:8023", "127.0.0.1", false},
      {"localhost:8023", "http://localhost:8023", "192.0.2.7", false},
      {"127.0.0.1:8023", "http://192.0.2.7:8023", "127.0.0.1", false},
      {"127.0.0.1:8023", "null", "127.0.0.1", false},
      {"127.0.0.1:8023", "file://127.0.0.1:8023", "127.0.0.1", false},
      {"127.0.0.1:8023", "http://127.0.0.1:8023/page", "127.0.0.1", false},
  };
  WebOrigins origins = Own();
  // The capitals are on purpose for the rows in small letters: host names are compared without
  // regard to case. The rows with plain addresses have to pass or fail as they would without these
  // names.
  origins.AddName("BBS.example.org");
  origins.AddName("tls.example.org:443");
  for (const Case& c : cases) {
    // Everything but the host and the origin is a proper handshake, so the origin check alone
    // decides between 101 and 403.
    HttpRequest r = Read("GET /ws HTTP/1.1\r\nHost: " + c.host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
                         c.origin + "\r\n\r\n");
    WebAnswer a = AnswerWebRequest(r, origins, c.local);
    EXPECT_EQ(a.status, c.taken ? 101 : 403) << c.origin << " on " << c.local;
  }
}

// What goes out after the head: the page is sent behind it, the other files
// from where they lie.
std::string Body(const WebAnswer& a) {
  size_t end = a.head.find("\r\n\r\n");
  return end == std::string::npos ? "" : a.head.substr(end + 4) + std::string(a.body);
}

TEST(WebSite, FilesComeWithTheirTypeLengthAndNoForeignSources) {
  WebAnswer a = AnswerWebRequest(Read("GET / HTTP/1.1\r\nHost: h\r\n\r\n"), Own(), "127.0.0.1");
  const WebAsset* page = FindWebAsset("/");
  ASSERT_NE(page, nullptr);
  // No title is passed here, so the page has to go out byte for byte as it was built in.
  EXPECT_EQ(Body(a), page->body);
  EXPECT_NE(a.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(a.head.find("Content-Length: " + std::to_string(page->body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(a.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  // Every file the page names is one of ours.
  for (const char* path : {"/xterm.css", "/page.css", "/xterm.js", "/term.js", "/favicon.ico"}) {
    // The quotes around the path make sure it stands in the page as a whole value and not as part
    // of a longer one.
    EXPECT_NE(page->body.find(std::string("\"") + path + "\""), std::string::npos) << path;
    EXPECT_NE(FindWebAsset(path), nullptr) << path;
  }
  // This looks for any double slash, so it also catches addresses without a scheme. A script
  // comment of that form inside the page would fail it as well.
  EXPECT_EQ(page->body.find("//"), std::string::npos) << "a link to another host";
  // HEAD has to announce the length that GET would send, while sending nothing behind the head.
  WebAnswer head = AnswerWebRequest(Read("HEAD /xterm.js HTTP/1.1\r\nHost: h\r\n\r\n"), Own(), "127.0.0.1");
  EXPECT_TRUE(head.body.empty());
  EXPECT_NE(head.head.find("Content-Length: " + std::to_string(FindWebAsset("/xterm.js")->body.size())),
            std::string::npos);
}

// The page's title is the board's name, made safe for HTML, with the head's
// length to match; without a name, or for HEAD, the page is as built.
TEST(WebSite, ThePageIsTitledWithTheBoardsName) {
  // The title is searched for with its tags, so text left over before or behind the name is
  // noticed.
  struct Case {
    const char* what;
    std::string name;
    std::string title;
  } cases[] = {
      {"plain", "Quasar Station", "<title>Quasar Station</title>"},
      {"markup", "Q&A </title><script>x('1')</script>\"",
       "<title>Q&amp;A &lt;/title&gt;&lt;script&gt;x(&#39;1&#39;)&lt;/script&gt;&quot;</title>"},
      {"UTF-8 of the PC's letters", "Zürich ═", "<title>Zürich ═</title>"},
      {"no name yet", "", "<title>Quasarfall BBS</title>"},
  };
  for (const Case& c : cases) {
    int asked = 0;
    // The function counts its calls through a reference, so the count covers each use of it by the
    // answers below.
    PageTitle title = [&] {
      ++asked;
      return c.name;
    };
    WebAnswer a = AnswerWebRequest(Read("GET / HTTP/1.1\r\nHost: h\r\n\r\n"), Own(), "127.0.0.1", title);
    std::string body = Body(a);
    EXPECT_NE(body.find(c.title), std::string::npos) << c.what << ": " << body.substr(0, 300);
    // The length counts bytes, not letters: "Zürich ═" has 8 characters but 11 bytes in UTF-8.
    // Markup grows as well when it is escaped, so the length has to be taken after the title is
    // put in.
    EXPECT_NE(a.head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << c.what;
    // One question for each page keeps title and length from coming from two different names. The
    // check stands before the HEAD request, which is given the same function.
    EXPECT_EQ(asked, 1) << c.what;
    WebAnswer head = AnswerWebRequest(Read("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n"), Own(), "127.0.0.1", title);
    EXPECT_EQ(Body(head), "") << c.what;
    // The length for HEAD is that of the page with the board's name in it, the same as GET
    // announced.
    EXPECT_NE(head.head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << c.what;
  }
  // The other files never ask.
  int asked = 0;
  WebAnswer icon = AnswerWebRequest(Read("GET /favicon.ico HTTP/1.1\r\nHost: h\r\n\r\n"), Own(), "127.0.0.1", [&] {
    ++asked;
    return std::string("x");
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(icon.status, 200);
  EXPECT_NE(icon.head.find("Content-Type: image/x-icon\r\n"), std::string::npos);
  // The length 4 is given because the literal begins with a zero byte; without it the view would
  // be empty.
  EXPECT_EQ(icon.body.substr(0, 4), std::string_view("\0\0\1\0", 4));
}

}  // namespace
