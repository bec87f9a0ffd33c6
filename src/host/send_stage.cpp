// The send window's stage and the byte codes of the two character sets.
#include "host/send_stage.h"

#include <algorithm>
#include <cstring>

#include "host/telnet_codec.h"

void SendStage::TakeBytes(std::string& out) {
  const size_t n = Staged();
  out.append(reinterpret_cast<const char*>(buf_), n);
  window_.next = buf_;
  Shrink(n);
}

void SendStage::Open(size_t room, const PhoneLineByteCode* codes) {
  Shut();
  room = std::min(room, sizeof buf_);
  constexpr size_t kCodeSize = sizeof(PhoneLineByteCode);
  if (room < kCodeSize) return;
  // A code's four bytes are stored whole, however few of them count.
  window_.end = buf_ + room - (kCodeSize - 1);
  window_.codes = codes;
}

// Built on first use from the encoders the lines' own writes use, so a
// byte through the window comes out as it would have through them.
const PhoneLineByteCode* SendCodes(LineCharset cs, bool telnet) {
  struct Codes {
    PhoneLineByteCode code[256];
    explicit Codes(void (*encode)(uint8_t, std::string&)) {
      std::string out;
      for (int b = 0; b < 256; ++b) {
        out.clear();
        encode(uint8_t(b), out);
        code[b] = {};
        std::memcpy(code[b].bytes, out.data(), out.size());
        code[b].len = uint8_t(out.size());
      }
    }
  };
  static const Codes pc(TelnetCodec::AppendDataByte), utf8(LineEncodeUtf8Byte);
  static const Codes plain([](uint8_t b, std::string& out) { out.push_back(char(b)); });
  if (cs == LineCharset::Utf8) return utf8.code;
  return telnet ? pc.code : plain.code;
}
