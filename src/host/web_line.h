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
// An adapter on the line layer (line_source.h), which keeps the caller's
// connection, busy callers and the closing ones; the requests and replies
// that are not calls are this line's own. Everything runs in the machine's
// poll loop on non-blocking sockets; with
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

#include "host/line_charset.h"
#include "host/line_source.h"
#include "host/web_origin.h"
#include "host/web_site.h"
#include "host/ws_frame.h"

class WebLine : public LineSource {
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

  // PhoneLine
  bool CallerPresent() const override;
  PhoneCaller Caller() const override;
  void Answer() override;
  void CarrierOn(int bitsPerSecond) override;
  void HangUp() override;
  size_t Readable() const override;
  size_t Read(uint8_t* buf, size_t max) override;
  void Write(const uint8_t* data, size_t n) override;
  bool WriteBackedUp() const override;
  bool WriteByte(uint8_t b) override;

  // PcDevice
  void Flush() override;

  // Connections open besides the call: requests, replies, busy callers and
  // connections being closed.
  size_t WaitingCount() const { return requests_.size() + ClosingCount(); }
  // Bytes for the caller not yet sent.
  size_t CallerOutputWaiting() const {
    return Call() ? Call()->Waiting() + callOut_.size() + Stage().Staged() : 0;
  }

 private:
  // A connection that is not (yet) a call: reading its request head, or
  // sending its reply (a file or an error).
  struct Request {
    std::unique_ptr<CallConnection> conn;
    bool replying = false;
    std::string in;       // the request head so far
    std::string address;  // "127.0.0.1"
    std::string local;    // the board's address he reached
  };

  // LineSource
  void Accepted(int fd, std::string peer) override;
  short CallEvents() override;
  void CallReady(short revents) override;
  void CollectOwn(std::vector<pollfd>& fds) override;
  void HandleOwn(const std::vector<pollfd>& fds) override;
  int64_t OwnNextEventUs() const override;
  void AdvanceOwn(int64_t nowUs) override;

  void MakeRoom(const std::string& address);
  bool LetOldestGo(const std::string* address);
  void ServiceRequest(Request& r);
  void ReadRequest(Request& r);
  void Reply(Request& r, WebAnswer answer, int64_t deadlineUs);
  void StartCall(Request& r);
  void SweepRequests();
  bool TakesMore() const;
  void ReadCaller(short revents);
  void ReadFrames();
  // The caller's keys fill what may wait for the modem.
  bool KeysHeld() const;
  static bool CloseAhead(std::string_view data);
  // He hung up (a close frame, his end closed, a frame he may not send).
  void CallerGone();
  void FrameOutput();
  // The send window's room after the call's output changed; what it held
  // is taken into callOut_ first.
  void UpdateSendWindow();
  void SendOut();

  WebOrigins origins_;
  PageTitle pageTitle_;
  std::vector<Request> requests_;

  // The call.
  std::string callRaw_;  // his frames not yet read
  std::string callIn_;   // the caller's bytes for the modem, PC characters
  size_t callInOff_ = 0;
  std::string callOut_;  // output not yet framed, UTF-8
  LineDecoder keys_{LineCharset::Utf8};
  ws::Messages messages_{kMaxFrameBytes};
  bool answered_ = false;
  bool closeSent_ = false;
  bool framesHeld_ = false;  // whole frames wait until the modem takes his keys
};
