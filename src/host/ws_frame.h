// WebSocket framing (RFC 6455 section 5), the server's side of it.
//
// What a browser sends is read one whole frame at a time from the bytes
// received so far: a frame split across reads is simply incomplete until
// its last byte is there. The reader is strict: every client frame must be
// masked, carry no reserved bits and use the shortest length form; control
// frames are whole and at most 125 bytes. A data message may come in
// fragments (a text or binary frame without FIN, then continuations), with
// control frames between them: Messages keeps their order. Anything else is
// a protocol error with the close code to answer it with.
//
// What the server sends is unmasked and unfragmented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ws {

enum Opcode : uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close codes (RFC 6455 section 7.4.1).
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kCloseGoingAway = 1001;
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseUnsupported = 1003;
constexpr uint16_t kCloseTooBig = 1009;

enum class ReadStatus { Incomplete, Frame, Error };

struct Frame {
  uint8_t opcode = 0;
  bool fin = true;  // the last frame of its message
  std::string payload;  // unmasked
  size_t size = 0;      // bytes of the input the frame took, header included
};

// Reads the first frame in data. Frame: frame holds it. Incomplete: more
// bytes are needed (nothing taken). Error: closeCode says why; the
// connection is to be closed.
ReadStatus ReadFrame(std::string_view data, size_t maxPayload, Frame& frame, uint16_t& closeCode);

// The data messages of one connection as their frames come: a message is
// a text or binary frame and, unless that one ends it, continuations up to
// the one with FIN. At most maxBytes a message, counted over its fragments.
class Messages {
 public:
  explicit Messages(size_t maxBytes) : maxBytes_(maxBytes) {}
  // A data frame (text, binary or continuation) in its place: false, with
  // closeCode, when it may not come now or its message grew too large.
  bool Take(const Frame& frame, uint16_t& closeCode);

 private:
  size_t maxBytes_;
  bool open_ = false;  // a message has begun and not ended
  size_t bytes_ = 0;   // of the open message so far
};

// The header of a server frame (FIN set, no mask) carrying n payload bytes.
void AppendFrameHeader(std::string& out, uint8_t opcode, size_t n);
// A whole server frame.
void AppendFrame(std::string& out, uint8_t opcode, std::string_view payload);
// A close frame with its code (and no reason).
void AppendClose(std::string& out, uint16_t code);
// The code of a close frame's payload: 1005 (none given) for an empty one.
// False when the payload is malformed (one byte, or a code that may not be
// sent on the wire).
bool CloseCode(std::string_view payload, uint16_t& code);

}  // namespace ws
