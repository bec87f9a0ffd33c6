// The telephone line as a TCP listener speaking telnet.
//
// Each accepted connection is a call. The first one while the line is free
// becomes the caller; anyone connecting while a call is up or ringing (here
// or on another source of the same line) is
// told the line is busy, in full, and disconnected, without disturbing the
// call. Sockets are non-blocking; output to the caller is buffered and sent
// in large writes (on Flush, before the machine sleeps, or when the buffer
// grows large). Keepalive finds a caller who vanished without closing.
//
// A new caller first answers the telnet opening: his terminal type and,
// where his client takes it, the CHARSET option. He rings only once the
// character set of his call is settled (by his answers, or after about a
// second without them); a UTF-8 caller then gets the board's bytes as
// UTF-8 and his own typing back in the PC character set (line_charset.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/busy_log.h"
#include "host/line_charset.h"
#include "host/line_options.h"
#include "host/send_stage.h"
#include "host/tcp_socket.h"
#include "modem/phone_line.h"
#include "modem/telnet_codec.h"
#include "pc/machine.h"

class TcpLine : public PhoneLine, public PcDevice {
 public:
  TcpLine();
  ~TcpLine() override;

  // Start listening on "HOST:PORT" ("[v6]:PORT"; port 0 picks one). False
  // with a message when the address is bad or taken.
  bool Listen(const std::string& hostPort, std::string& error);
  uint16_t LocalPort() const { return listenSocket_.LocalPort(); }
  // The character set for the calls to come (default: auto).
  void SetCharsetChoice(CharsetChoice choice) { charsetChoice_ = choice; }

  // PhoneLine
  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  void SetSeizure(const LineSeizure* seizure) override { seizure_ = seizure; }
  bool CallerPresent() const override;
  bool LineTaken() const override { return caller_ != nullptr; }
  void Answer() override;
  void HangUp() override;
  size_t Readable() const override;
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override;
  bool WriteByte(uint8_t b) override;
  PhoneLineSendWindow* SendWindow() override { return stage_.Window(); }
  PhoneCaller Caller() const override;

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;
  void Flush() override;

  // Connections being closed (busy callers, the last caller's tail).
  size_t ClosingCount() const { return closing_.size(); }

 private:
  struct Conn {
    int fd = -1;
    std::string out;  // encoded bytes for the peer
    size_t outOff = 0;
    std::unique_ptr<TelnetCodec> codec;
    std::string in;  // decoded caller bytes
    size_t inOff = 0;
    bool answered = false;
    // The opening negotiation is over and the character set chosen: only
    // then is the caller on the line for the modem.
    bool decided = false;
    int64_t decideByUs = kPcNever;
    LineCharset charset = LineCharset::Cp437;
    LineDecoder decoder;
    std::string terminalType;
    std::string peer;
    bool gone = false;      // the peer closed or the connection broke
    bool broken = false;    // nothing can be sent any more
    bool shutDown = false;  // our side has sent FIN (closing connections)
    int64_t deadlineUs = kPcNever;
    size_t pollIndex = SIZE_MAX;
  };

  void Accept();
  void ReadCaller(short revents);
  void DropInput(Conn& c);
  void CallerGone(Conn& c, bool broken);
  void Decide(Conn& c);
  void SendOut(Conn& c);
  void StartClosing(std::unique_ptr<Conn> c, int64_t graceUs);
  void ServiceClosing(Conn& c, short revents);
  void CloseNow(Conn& c);
  void Notify();
  // What the modem stored in the send window, into the caller's buffer:
  // first thing wherever that buffer is touched.
  void TakeStaged() { stage_.TakeInto(caller_->out); }
  // The send window's room after the caller's buffer changed.
  void UpdateSendWindow();
  [[gnu::noinline]] bool WriteEncoded(Conn* c, uint8_t b);

  TcpListener listenSocket_;
  PhoneLineListener* listener_ = nullptr;
  const LineSeizure* seizure_ = nullptr;
  std::unique_ptr<Conn> caller_;
  // The send window over the caller's buffer.
  SendStage stage_;
  std::vector<std::unique_ptr<Conn>> closing_;
  bool notifyPending_ = false;
  BusyLog busyLog_;
  CharsetChoice charsetChoice_ = CharsetChoice::Auto;
};
