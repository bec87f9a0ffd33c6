// libFuzzer entry for the web line's parsing: each input is what a browser
// might send on one connection, a request head and then WebSocket frames.
// Whatever comes, the readers stay within the input and their limits, the
// answer is one of the page's files, a handshake or an error, and frames
// read the same however the stream is split into reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/http_request.h"
#include "host/web_assets.h"
#include "host/web_line.h"
#include "host/web_site.h"
#include "host/ws_frame.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

struct Read {
  std::vector<std::string> payloads;
  uint16_t closeCode = 0;  // of the error that ended it, 0 for none
};

// Frames as the line reads them: from a buffer that grows by the pieces.
Read ReadFrames(std::string_view stream, size_t cut) {
  Read r;
  std::string buf;
  // Two reads: the first cut bytes, then the rest.
  for (size_t fed = 0, piece = cut;; piece = stream.size() - fed) {
    buf.append(stream.substr(fed, piece));
    fed += piece;
    for (;;) {
      ws::Frame f;
      uint16_t code = 0;
      ws::ReadStatus s = ws::ReadFrame(buf, WebLine::kMaxFrameBytes, f, code);
      if (s == ws::ReadStatus::Incomplete) break;
      if (s == ws::ReadStatus::Error) {
        r.closeCode = code;
        return r;
      }
      Check(f.size <= buf.size() && f.size >= 6, "frame size");
      Check(f.payload.size() <= WebLine::kMaxFrameBytes, "frame over the limit");
      r.payloads.push_back(std::string(1, char(f.opcode)) + f.payload);
      buf.erase(0, f.size);
    }
    if (fed >= stream.size()) return r;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HttpRequest request;
  size_t headSize = 0;
  HttpReadStatus status = ReadHttpRequest(input, WebLine::kMaxRequestBytes, request, headSize);
  std::string_view frames = input;
  if (status == HttpReadStatus::Complete) {
    Check(headSize <= size && headSize <= WebLine::kMaxRequestBytes, "head size");
    for (bool anyOrigin : {false, true}) {
      WebOrigins origins;
      origins.SetPort(8023);
      origins.AddName("bbs.example.org");
      if (anyOrigin) origins.AllowAny();
      WebAnswer a = AnswerWebRequest(request, origins, "127.0.0.1");
      Check(a.head.rfind("HTTP/1.1 ", 0) == 0 && a.head.size() >= 4 && a.head.substr(a.head.size() - 4) == "\r\n\r\n",
            "answer head");
      if (a.status == 200) {
        const WebAsset* asset = FindWebAsset(request.Path());
        Check(asset && (a.body == asset->body || (request.method == "HEAD" && a.body.empty())), "file body");
      }
      Check(a.upgrade == (a.status == 101), "upgrade status");
    }
    frames = input.substr(headSize);
  }
  Read whole = ReadFrames(frames, frames.size());
  size_t cut = frames.empty() ? 0 : uint8_t(frames[0]) % frames.size();
  Read split = ReadFrames(frames, cut);
  Check(whole.payloads == split.payloads && whole.closeCode == split.closeCode, "split reads differ");
  return 0;
}
