// The telephone line as an SSH listener, beside telnet and the web.
//
// A connection is a call once its client has a session channel with a pty
// and a shell; until then it is a handshake, of which at most
// kSshMaxHandshakes are kept (at most kSshMaxHandshakesPerAddress from one
// address: the oldest of them gives way to a newcomer), each for at most
// kSshHandshakeUs. The first shell while the line is free rings; a shell
// while a call is up or ringing here or on another source of the line
// hears the busy text on its channel and is closed. The pty request's
// terminal type chooses the character set as the telnet line's terminal
// type does, except that a type the table does not know gets UTF-8 (SSH
// clients run in today's terminals); --charset overrides.
//
// The caller's EOF, his channel's close or the connection's end is his
// hang-up, noticed when the socket tells of it; what he sent and the board
// has not read goes with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/busy_log.h"
#include "host/line_charset.h"
#include "host/send_stage.h"
#include "host/ssh_host_key.h"
#include "host/ssh_session.h"
#include "host/tcp_socket.h"
#include "host/line_options.h"
#include "modem/phone_line.h"
#include "pc/machine.h"

constexpr size_t kSshMaxHandshakes = 32;
constexpr size_t kSshMaxHandshakesPerAddress = 8;
constexpr int64_t kSshHandshakeUs = 30LL * 1000000;

class SshLine : public PhoneLine, public PcDevice {
 public:
  SshLine();
  ~SshLine() override;

  // Opens the host key at keyPath (made there if missing) and listens on
  // "HOST:PORT". False with a message when the key is refused or the
  // address is bad or taken.
  bool Start(const std::string& hostPort, const std::string& keyPath, std::string& error);
  uint16_t LocalPort() const { return listenSocket_.LocalPort(); }
  const std::string& Fingerprint() const { return hostKey_.Fingerprint(); }
  void SetCharsetChoice(CharsetChoice choice) { charsetChoice_ = choice; }
  size_t HandshakeCount() const { return handshakes_.size(); }
  size_t ClosingCount() const { return closing_.size(); }

  // PhoneLine
  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  void SetSeizure(const LineSeizure* seizure) override { seizure_ = seizure; }
  bool CallerPresent() const override { return caller_ && !caller_->gone; }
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

 private:
  // A connection of ours, in whatever stage: handshake, call or closing.
  struct Conn {
    std::unique_ptr<SshSession> session;
    std::string peer;     // "127.0.0.1 port 40312"
    std::string address;  // "127.0.0.1"
    int64_t deadlineUs = kPcNever;
    std::string out;  // bytes for the peer not yet taken by the channel
    size_t outOff = 0;
    size_t pollIndex = SIZE_MAX;
  };
  struct Call : Conn {
    std::string in;  // the caller's bytes for the modem
    size_t inOff = 0;
    bool answered = false;
    bool gone = false;
    LineCharset charset = LineCharset::Utf8;
    LineDecoder decoder;
  };

  void Accept();
  void ServiceHandshake(std::unique_ptr<Conn>& c);
  void StartCall(std::unique_ptr<Conn> c);
  void ServiceCaller();
  void ReadCaller();
  void SendOut(Conn& c);
  void StartClosing(std::unique_ptr<Conn> c, int64_t graceUs);
  void ServiceClosing(Conn& c);
  void Notify();
  void TakeStaged() { stage_.TakeInto(caller_->out); }
  void UpdateSendWindow();
  [[gnu::noinline]] bool WriteEncoded(Call* c, uint8_t b);
  static void Collect(Conn& c, std::vector<pollfd>& fds);
  static void Drop(std::vector<std::unique_ptr<Conn>>& list);

  SshHostKey hostKey_;
  SshServer server_;
  TcpListener listenSocket_;
  PhoneLineListener* listener_ = nullptr;
  const LineSeizure* seizure_ = nullptr;
  std::vector<std::unique_ptr<Conn>> handshakes_;  // oldest first
  std::unique_ptr<Call> caller_;
  SendStage stage_;
  std::vector<std::unique_ptr<Conn>> closing_;
  // ReadCaller is due from the timed work: the channel may hold bytes the
  // line had no room for, or a send found the connection broken.
  bool readPending_ = false;
  bool announce_ = false;     // the host key's line for the console is due
  BusyLog busyLog_;
  CharsetChoice charsetChoice_ = CharsetChoice::Auto;
};
