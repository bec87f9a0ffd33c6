// Telnet on the caller's connection, one codec per connection.
//
// The server side of a character-mode session: we offer to echo (the board
// echoes what it wants echoed, the modem adds nothing) and to suppress
// go-ahead, and ask for binary both ways, so clients send every key as it
// is typed and 8-bit bytes pass untouched. Any other option is refused.
// From the client, CR NUL and CR LF arrive as a lone CR (the board takes
// CR as Enter); IAC IAC is a data byte FFh. Towards the client a data byte
// FFh is doubled. Sequences split across reads are carried over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
 public:
  // Negotiation replies and encoded data are appended to toPeer.
  explicit TelnetCodec(std::string& toPeer);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening offers, sent as soon as the connection is up.
  void Start();
  // Bytes received from the peer; their data bytes are appended to data.
  void Decode(const uint8_t* p, size_t n, std::string& data);
  // Data for the peer.
  void Encode(const uint8_t* p, size_t n);
  // One data byte for the peer: what a port sends, byte by byte.
  void EncodeByte(uint8_t b) {
    toPeer_.push_back(char(b));
    if (b == 0xFF) toPeer_.push_back(char(0xFF));  // IAC is doubled
  }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void OnData(const uint8_t* p, size_t n);

  std::string& toPeer_;
  std::string* data_ = nullptr;  // set while Decode runs
  telnet_t* telnet_ = nullptr;
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF after it is dropped
};
