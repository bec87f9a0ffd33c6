// Telnet on the caller's connection, one codec per connection.
//
// The server side of a character-mode session: we offer to echo (the board
// echoes what it wants echoed, the modem adds nothing) and to suppress
// go-ahead, and ask for binary both ways, so clients send every key as it
// is typed and 8-bit bytes pass untouched. Any other option is refused.
// From the client, CR NUL and CR LF arrive as a lone CR (the board takes
// CR as Enter); IAC IAC is a data byte FFh; IAC EC (erase character) is the
// PC's backspace 08h; IAC AYT gets a short answer; IAC IP, IAC AO and every
// other command are dropped. Towards the client a data byte FFh is doubled.
// Sequences split across reads are carried over. A subnegotiation is
// dropped whole however long it is: past the codec's buffer it is skipped
// up to its IAC SE, never let through as typed keys.
//
// The opening also asks who the client is: its terminal types (TTYPE, RFC
// 1091: asked for one after the other until its list repeats or a type
// settles the matter) and, where it takes the CHARSET option (RFC 2066),
// whether it speaks UTF-8 or the PC character set. Answers are believed
// only when asked for, at most 64 bytes long and in printable ASCII;
// anything else is ignored, however often it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
 public:
  // The character set agreed through CHARSET.
  enum class AgreedCharset : uint8_t { None, Utf8, Pc };

  // Negotiation replies and encoded data are appended to toPeer.
  explicit TelnetCodec(std::string& toPeer);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening offers and questions, sent as soon as the connection is up.
  void Start();
  // Bytes received from the peer; their data bytes are appended to data.
  void Decode(const uint8_t* p, size_t n, std::string& data);
  // Data for the peer.
  void Encode(const uint8_t* p, size_t n);
  // One data byte for the peer: what a port sends, byte by byte.
  void EncodeByte(uint8_t b) { AppendDataByte(b, toPeer_); }
  // One data byte as it goes to the peer, appended to out.
  static void AppendDataByte(uint8_t b, std::string& out) {
    out.push_back(char(b));
    if (b == 0xFF) out.push_back(char(0xFF));  // IAC is doubled
  }

  // Asked of each terminal type as it arrives: true when that type settles
  // the character set, so no more types are asked for.
  void SetDecisiveType(bool (*decisive)(std::string_view type)) { decisive_ = decisive; }
  // Both questions of the opening are answered or refused.
  bool NegotiationDone() const { return ttypeDone_ && charsetDone_; }
  // The terminal types the client gave, in its order.
  const std::vector<std::string>& TerminalTypes() const { return types_; }
  AgreedCharset Charset() const { return charset_; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void OnData(const uint8_t* p, size_t n);
  void Feed(const uint8_t* p, size_t n);
  void OnCommand(uint8_t cmd);
  void Offer(uint8_t verb, uint8_t option);
  void OnNegotiation(uint8_t verb, uint8_t option);
  void OnWill(uint8_t option);
  void OnWont(uint8_t option);
  void OnDo(uint8_t option);
  void OnDont(uint8_t option);
  void OnSubnegotiation(uint8_t option, std::string_view body);
  void OnTerminalType(std::string_view body);
  void OnCharset(std::string_view body);
  void AskTerminalType();

  std::string& toPeer_;
  std::string* data_ = nullptr;  // set while Decode runs
  telnet_t* telnet_ = nullptr;
  bool afterCr_ = false;  // the last data byte was CR: a NUL or LF after it is dropped
  bool answeredAyt_ = false;  // in this Decode: one answer however many were asked
  // Where the library's parser stands, followed byte by byte so that an
  // overlong subnegotiation is cut before the library's buffer overflows
  // (past it the library would take the rest as data).
  enum class Scan : uint8_t { Data, Iac, Option, Sub, SubIac, Skip, SkipIac };
  Scan scan_ = Scan::Data;
  size_t subBytes_ = 0;  // of the subnegotiation being read

  // Each option on our side and on the peer's: off, asked for by us, on.
  enum class OptionState : uint8_t { Off, Asked, On };
  OptionState us_[256] = {};
  OptionState him_[256] = {};

  bool (*decisive_)(std::string_view) = nullptr;
  std::vector<std::string> types_;
  bool ttypeAsked_ = false;  // a SEND is out, its IS not yet in
  bool ttypeDone_ = false;
  bool charsetAsked_ = false;  // our REQUEST is out, its answer not yet in
  bool charsetDone_ = false;
  bool charsetReplied_ = false;  // the client's own REQUEST has had its answer
  AgreedCharset charset_ = AgreedCharset::None;
};
