// The telephone line as a TCP listener speaking telnet, or nothing at all
// (the raw line, for serial terminal programs through socat, netcat, a
// WiFi modem in transparent mode): an adapter on the line layer
// (line_source.h), which keeps the connections, the caller slot, busy
// callers and the closing ones.
//
// Each accepted connection is a call; anyone connecting while a call is up
// or ringing (here or on another source of the same line) is told the line
// is busy, in full, and disconnected, without disturbing the call. Output
// to the caller is buffered and sent in large writes (on Flush, before the
// machine sleeps, or when the buffer grows large). Keepalive finds a caller
// who vanished without closing.
//
// A new telnet caller first answers the telnet opening: his terminal type
// and, where his client takes it, the CHARSET option. He rings only once
// the character set of his call is settled (by his answers, or after about
// a second without them); a UTF-8 caller then gets the board's bytes as
// UTF-8 and his own typing back in the PC character set (line_charset.h).
// A raw caller is sent no negotiation and rings at once, in the PC
// character set unless the SysOp's setting says otherwise.
//
// The byte stream of a call that another protocol has set up (SSH, whose
// connections become calls only once their shell is granted: ssh_line.h)
// is this line's too: such a line derives from it with Protocol::Ssh and
// hands each call over with BeginCall, its client's terminal type with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/line_charset.h"
#include "host/line_options.h"
#include "host/line_source.h"
#include "host/telnet_codec.h"

class TcpLine : public LineSource {
 public:
  enum class Protocol : uint8_t { Telnet, Raw, Ssh };
  explicit TcpLine(Protocol protocol = Protocol::Telnet);
  ~TcpLine() override;

  // The character set for the calls to come (default: auto).
  void SetCharsetChoice(CharsetChoice choice) { charsetChoice_ = choice; }

  // PhoneLine
  bool CallerPresent() const override;
  void Answer() override;
  void HangUp() override;
  size_t Readable() const override { return Call() ? in_.size() - inOff_ : 0; }
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override;
  bool WriteByte(uint8_t b) override;
  PhoneCaller Caller() const override;

  // PcDevice
  void Flush() override;

 protected:
  // LineSource
  void Accepted(int fd, std::string peer) override;
  short CallEvents() override;
  void CallReady(short revents) override;
  int64_t OwnNextEventUs() const override;
  void AdvanceOwn(int64_t nowUs) override;
  // The connection becomes the call (the line must not be Busy()), with
  // the terminal type its client named ("" when none: telnet asks for it).
  void BeginCall(std::unique_ptr<CallConnection> c, std::string terminalType);
  // How many more of the caller's bytes may wait for the modem.
  size_t KeyRoom() const { return Readable() < kPhoneLineMaxWaiting ? kPhoneLineMaxWaiting - Readable() : 0; }

 private:

  bool Telnet() const { return protocol_ == Protocol::Telnet; }
  void ReadCaller(short revents);
  void Decide();
  void SendOut();
  void CallerGone();
  // What the modem stored in the send window, into the caller's buffer:
  // first thing wherever that buffer is touched.
  void TakeStaged() { Stage().TakeInto(Call()->out); }
  // The send window's room after the caller's buffer changed.
  void UpdateSendWindow();
  [[gnu::noinline]] bool WriteEncoded(CallConnection* c, uint8_t b);

  Protocol protocol_;
  CharsetChoice charsetChoice_ = CharsetChoice::Auto;
  // The call's own state, set when a caller takes the line.
  std::unique_ptr<TelnetCodec> codec_;  // telnet only
  std::string in_;  // decoded caller bytes
  size_t inOff_ = 0;
  bool answered_ = false;
  // The opening negotiation is over and the character set chosen: only
  // then is the caller on the line for the modem.
  bool decided_ = false;
  int64_t decideByUs_ = kPcNever;
  LineCharset charset_ = LineCharset::Cp437;
  LineDecoder decoder_;
  std::string terminalType_;
};
