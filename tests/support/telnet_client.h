// The caller's half of telnet as the tests' and benchmarks' callers speak
// it: it agrees to binary both ways, echo by the server and no go-ahead,
// refuses every other offer or request, answers each option in each
// direction once (so two peers never loop), and hands on the data bytes
// without the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TelnetClient {
 public:
  // Bytes from the wire: their data bytes are added to data, and the
  // answers owed to the server to replies (for the caller to send).
  void Take(const uint8_t* p, size_t n, std::string& data, std::string& replies);
  // Data bytes as they go on the wire (FFh doubled).
  static std::string Escape(std::string_view bytes);

 private:
  void Answer(uint8_t verb, uint8_t option, std::string& replies);

  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool answered_[2][256] = {};  // [0] the server's side (WILL/WONT), [1] ours (DO/DONT)
};
