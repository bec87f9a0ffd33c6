// WebSocket frames: the strict reader of client frames and the writer of
// server frames.
#include "host/ws_frame.h"

namespace ws {

namespace {

bool KnownOpcode(uint8_t op) {
  return op == kContinuation || op == kText || op == kBinary || op == kClose || op == kPing || op == kPong;
}

}  // namespace

ReadStatus ReadFrame(std::string_view data, size_t maxPayload, Frame& frame, uint16_t& closeCode) {
  if (data.size() < 2) return ReadStatus::Incomplete;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  bool fin = p[0] & 0x80;
  uint8_t opcode = p[0] & 0x0F;
  bool masked = p[1] & 0x80;
  uint64_t length = p[1] & 0x7F;
  closeCode = kCloseProtocolError;
  // No extension is ever agreed, so reserved bits are an error; so is a
  // client frame without a mask.
  if ((p[0] & 0x70) || !masked) return ReadStatus::Error;
  bool control = opcode & 0x08;
  if (control && (!fin || length > 125)) return ReadStatus::Error;
  if (!KnownOpcode(opcode)) return ReadStatus::Error;
  size_t header = 2;
  if (length == 126) {
    if (data.size() < 4) return ReadStatus::Incomplete;
    length = uint64_t(p[2]) << 8 | p[3];
    if (length < 126) return ReadStatus::Error;  // not the shortest form
    header = 4;
  } else if (length == 127) {
    if (data.size() < 10) return ReadStatus::Incomplete;
    length = 0;
    for (int i = 2; i < 10; ++i) length = length << 8 | p[i];
    if (length >> 63) return ReadStatus::Error;
    if (length <= 0xFFFF) return ReadStatus::Error;
    header = 10;
  }
  // Refused as soon as the header says so, before its payload has come.
  if (length > maxPayload) {
    closeCode = kCloseTooBig;
    return ReadStatus::Error;
  }
  const uint8_t* mask = p + header;
  header += 4;
  if (data.size() < header + length) return ReadStatus::Incomplete;
  frame.opcode = opcode;
  frame.fin = fin;
  frame.payload.resize(size_t(length));
  const uint8_t* src = p + header;
  for (size_t i = 0; i < length; ++i) frame.payload[i] = char(src[i] ^ mask[i & 3]);
  frame.size = header + size_t(length);
  if (opcode == kClose) {
    uint16_t code;
    if (!CloseCode(frame.payload, code)) return ReadStatus::Error;
  }
  return ReadStatus::Frame;
}

bool Messages::Take(const Frame& frame, uint16_t& closeCode) {
  closeCode = kCloseProtocolError;
  // A continuation belongs to an open message; a new message waits until
  // the open one has ended.
  if ((frame.opcode == kContinuation) != open_) return false;
  bytes_ = (open_ ? bytes_ : 0) + frame.payload.size();
  if (bytes_ > maxBytes_) {
    closeCode = kCloseTooBig;
    return false;
  }
  open_ = !frame.fin;
  return true;
}

void AppendFrameHeader(std::string& out, uint8_t opcode, size_t n) {
  out += char(0x80 | opcode);
  if (n < 126) {
    out += char(n);
  } else if (n <= 0xFFFF) {
    out += char(126);
    out += char(n >> 8);
    out += char(n & 0xFF);
  } else {
    out += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += char((uint64_t(n) >> shift) & 0xFF);
  }
}

void AppendFrame(std::string& out, uint8_t opcode, std::string_view payload) {
  AppendFrameHeader(out, opcode, payload.size());
  out += payload;
}

void AppendClose(std::string& out, uint16_t code) {
  char body[2] = {char(code >> 8), char(code & 0xFF)};
  AppendFrame(out, kClose, std::string_view(body, 2));
}

bool CloseCode(std::string_view payload, uint16_t& code) {
  if (payload.empty()) {
    code = 1005;
    return true;
  }
  if (payload.size() < 2) return false;
  code = uint16_t(uint8_t(payload[0]) << 8 | uint8_t(payload[1]));
  // Codes a peer may send (section 7.4): 1000-1003, 1007-1011, and the
  // ranges for libraries and applications.
  bool ok = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
  return ok;
}

}  // namespace ws
