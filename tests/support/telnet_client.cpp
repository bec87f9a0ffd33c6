// The test callers' telnet.
#include "support/telnet_client.h"

#include <cstring>

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;

}  // namespace

void TelnetClient::Answer(uint8_t verb, uint8_t option, std::string& replies) {
  // WONT and DONT need no answer from a side that asked for nothing.
  if (verb == kWont || verb == kDont) return;
  bool& done = answered_[verb == kWill ? 0 : 1][option];
  if (done) return;
  done = true;
  uint8_t answer;
  if (verb == kWill) {
    answer = (option == kBinary || option == kEcho || option == kSga) ? kDo : kDont;
  } else {
    answer = (option == kBinary || option == kSga) ? kWill : kWont;
  }
  replies += {char(kIac), char(answer), char(option)};
}

void TelnetClient::Take(const uint8_t* p, size_t n, std::string& data, std::string& replies) {
  for (size_t i = 0; i < n; ++i) {
    if (state_ == State::Data) {
      // Data up to the next IAC in one append: the caller keeps up with a
      // fast board on little CPU of its own.
      const void* iac = std::memchr(p + i, kIac, n - i);
      const size_t end = iac ? size_t(static_cast<const uint8_t*>(iac) - p) : n;
      data.append(reinterpret_cast<const char*>(p + i), end - i);
      i = end;
      if (i == n) break;
      state_ = State::Iac;
      continue;
    }
    const uint8_t b = p[i];
    switch (state_) {
      case State::Data:
        break;
      case State::Iac:
        if (b == kIac) {
          data += char(b);
          state_ = State::Data;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // a two-byte command: nothing to do
        }
        break;
      case State::Option:
        Answer(verb_, b, replies);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

std::string TelnetClient::Escape(std::string_view bytes) {
  std::string wire;
  wire.reserve(bytes.size());
  for (char c : bytes) {
    wire += c;
    if (uint8_t(c) == kIac) wire += c;
  }
  return wire;
}
