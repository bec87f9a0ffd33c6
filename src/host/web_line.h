// The telephone line's second door: an HTTP listener that serves the
// caller's web page and takes its WebSocket (RFC 6455) on /ws as a call.
//
// A WebSocket call is a call like a telnet one: it rings, is answered, gets
// carrier, its bytes pass both ways, the modem's hang-up ends it and the
// browser closing it drops carrier. A second caller while the line is held
// (here or by the telnet listener) hears that the line is busy. Binary
// messages carry the line's bytes: the board's PC characters go out as
// their glyphs in UTF-8 (the page's terminal speaks it), the caller's UTF-8
// keys come back as PC characters, in binary or text messages, whole or in
// fragments. The server's text messages tell the page how the call goes:
// "ring", "connect <bit/s>", "busy".
//
// Everything runs in the machine's poll loop on non-blocking sockets; with
// nobody connected the only cost is the listening descriptor. Only the
// page's fixed files are served. Limits: request heads of 8 KiB, complete
// within 10 s; frames of 64 KiB; at most kMaxWaiting connections besides
// the call, kMaxPerPeer of them from one address (a newcomer beyond either
// closes the oldest, so a flood leaves the call alone and the next page load
// or call is still heard).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/busy_log.h"
#include "host/line_charset.h"
#include "host/send_stage.h"
#include "host/tcp_socket.h"
#include "host/web_origin.h"
#include "host/web_site.h"
#include "host/ws_frame.h"
#include "modem/phone_line.h"
#include "pc/machine.h"

class WebLine : public PhoneLine, public PcDevice {
 public:
  static constexpr size_t kMaxRequestBytes = 8192;
  static constexpr size_t kMaxFrameBytes = 65536;
  static constexpr int64_t kRequestTimeoutUs = 10000000;
  static constexpr size_t kMaxWaiting = 256;
  // Of them at most this many from one address: a browser loading the page
  // opens up to six.
  static constexpr size_t kMaxPerPeer = 8;
  // Raw frames read ahead of the caller's keys: two whole ones.
  static constexpr size_t kMaxHeldFrameBytes = 2 * (kMaxFrameBytes + 14);

  WebLine();
  ~WebLine() override;

  // Start listening on "HOST:PORT" (port 0 picks one), taking WebSocket
  // calls from the pages origins allows (web_origin.h; the port and the
  // host of hostPort are added to it). False with a message when the
  // address is bad or taken.
  bool Listen(const std::string& hostPort, WebOrigins origins, std::string& error);
  // Where the page's title comes from (web_site.h).
  void SetPageTitle(PageTitle title) { pageTitle_ = std::move(title); }
  uint16_t LocalPort() const { return listenSocket_.LocalPort(); }

  // PhoneLine
  void SetListener(PhoneLineListener* listener) override { listener_ = listener; }
  void SetSeizure(const LineSeizure* seizure) override { seizure_ = seizure; }
  bool CallerPresent() const override;
  bool LineTaken() const override { return caller_ != nullptr; }
  PhoneCaller Caller() const override;
  void Answer() override;
  void CarrierOn(int bitsPerSecond) override;
  void HangUp() override;
  size_t Readable() const override;
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override;
  bool WriteByte(uint8_t b) override;
  PhoneLineSendWindow* SendWindow() override { return stage_.Window(); }

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;
  void Flush() override;

  // Connections open besides the call: requests, replies, busy callers and
  // connections being closed.
  size_t WaitingCount() const { return conns_.size(); }
  // Bytes for the caller not yet sent.
  size_t CallerOutputWaiting() const {
    return caller_ ? caller_->out.size() - caller_->outOff + callOut_.size() + stage_.Staged() : 0;
  }

 private:
  enum class Stage {
    Request,    // reading the request head
    Reply,      // sending a file or an error, then closing
    WebSocket,  // the call
    Closing,    // last bytes out, FIN, then waiting for the peer's
  };
  struct Conn {
    int fd = -1;
    Stage stage = Stage::Request;
    std::string in;  // request head or frames, not yet read
    std::string out;
    size_t outOff = 0;
    std::string_view body;  // a file's bytes, sent from where they lie
    size_t bodyOff = 0;
    bool shutDown = false;
    int64_t deadlineUs = kPcNever;
    size_t pollIndex = SIZE_MAX;
    std::string peer;     // "127.0.0.1 port 40312"
    std::string address;  // "127.0.0.1"
    std::string local;    // the board's address he reached
  };

  void Accept();
  void MakeRoom(const std::string& address);
  bool LetOldestGo(const std::string* address);
  void ReadRequest(Conn& c);
  void TakeCall(std::unique_ptr<Conn> c);
  bool TakesMore() const;
  void ReadCaller(short revents);
  void ReadFrames();
  // The caller's keys fill what may wait for the modem.
  bool KeysHeld() const;
  static bool CloseAhead(std::string_view data);
  void CallerGone(bool broken);
  void FrameOutput();
  // The send window's room after the call's output changed; what it held
  // is taken into callOut_ first.
  void UpdateSendWindow();
  void SendOut(Conn& c);
  // Sends what c has waiting; false when the connection broke.
  bool SendConn(Conn& c);
  bool Sent(const Conn& c) const { return c.outOff == c.out.size() && c.bodyOff == c.body.size(); }
  void StartClosing(Conn& c, int64_t graceUs);
  void Service(Conn& c);
  void CloseNow(Conn& c);
  void Sweep();
  void Notify();

  TcpListener listenSocket_;
  WebOrigins origins_;
  PageTitle pageTitle_;
  PhoneLineListener* listener_ = nullptr;
  const LineSeizure* seizure_ = nullptr;
  std::vector<std::unique_ptr<Conn>> conns_;
  bool notifyPending_ = false;
  BusyLog busyLog_{"web"};

  // The call.
  std::unique_ptr<Conn> caller_;
  std::string callIn_;  // the caller's bytes for the modem, PC characters
  size_t callInOff_ = 0;
  std::string callOut_;  // output not yet framed, UTF-8
  SendStage stage_;      // the send window: bytes on their way into callOut_
  LineDecoder keys_{LineCharset::Utf8};
  ws::Messages messages_{kMaxFrameBytes};
  bool answered_ = false;
  bool gone_ = false;    // the caller hung up, or the connection broke
  bool broken_ = false;  // nothing can be sent any more
  bool closeSent_ = false;
  bool framesHeld_ = false;  // whole frames wait until the modem takes his keys
};
