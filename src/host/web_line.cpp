// The web line: the page's files, WebSocket calls, busy callers and the
// graceful end of every connection.
#include "host/web_line.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/http_request.h"
#include "host/tcp_socket.h"
#include "host/web_site.h"
#include "host/ws_frame.h"
#include "runtime/call_log.h"

namespace {

// As on the telnet line: output goes out in frames of up to kFrameAt bytes
// (or on Flush); beyond kOutBackedUp the caller is not reading.
constexpr size_t kFrameAt = 16384;
constexpr size_t kOutBackedUp = 256 * 1024;
constexpr size_t kOutMax = 4 * 1024 * 1024;
// A reply (a file) must be taken within this long.
constexpr int64_t kReplyTimeoutUs = 60000000;
// A closing connection gets this long to take its last bytes and close.
constexpr int64_t kCloseGraceUs = 5000000;

}  // namespace

WebLine::WebLine() = default;

WebLine::~WebLine() {
  if (caller_) CloseNow(*caller_);
  for (auto& c : conns_) CloseNow(*c);
}

bool WebLine::Listen(const std::string& hostPort, WebOrigins origins, std::string& error) {
  if (!listenSocket_.Listen(hostPort, error)) return false;
  origins_ = std::move(origins);
  origins_.SetPort(listenSocket_.LocalPort());
  std::string name = ListenHostName(hostPort);
  if (!name.empty()) origins_.AddName((name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" +
                                      std::to_string(listenSocket_.LocalPort()));
  return true;
}

// ---- The call, as the modem sees it --------------------------------------

bool WebLine::CallerPresent() const { return caller_ && !gone_; }

PhoneCaller WebLine::Caller() const {
  PhoneCaller who;
  if (!caller_) return who;
  who.line = "web";
  who.peer = caller_->peer;
  who.terminalType = "web page";
  who.charset = LineCharsetName(LineCharset::Utf8);
  return who;
}

void WebLine::Answer() {
  if (!caller_) return;
  answered_ = true;
  callIn_.clear();
  callInOff_ = 0;
}

void WebLine::CarrierOn(int bitsPerSecond) {
  if (!caller_ || broken_) return;
  FrameOutput();
  ws::AppendFrame(caller_->out, ws::kText, "connect " + std::to_string(bitsPerSecond));
  SendOut(*caller_);
}

void WebLine::HangUp() {
  if (!caller_) return;
  FrameOutput();
  if (!closeSent_) ws::AppendClose(caller_->out, ws::kCloseNormal);
  std::unique_ptr<Conn> c = std::move(caller_);
  stage_.Shut();  // taken by FrameOutput
  callIn_.clear();
  callInOff_ = 0;
  callOut_.clear();
  answered_ = gone_ = false;
  closeSent_ = false;
  if (broken_) {
    broken_ = false;
    CloseNow(*c);
    return;
  }
  StartClosing(*c, kCloseGraceUs);
  conns_.push_back(std::move(c));
}

size_t WebLine::Readable() const { return caller_ ? callIn_.size() - callInOff_ : 0; }

size_t WebLine::Read(uint8_t* buf, size_t max) {
  if (!caller_) return 0;
  size_t n = std::min(max, callIn_.size() - callInOff_);
  if (n) std::memcpy(buf, callIn_.data() + callInOff_, n);
  callInOff_ += n;
  if (callInOff_ == callIn_.size()) {
    callIn_.clear();
    callInOff_ = 0;
  }
  return n;
}

void WebLine::Write(const uint8_t* data, size_t n) {
  if (!caller_ || broken_ || closeSent_) return;
  stage_.TakeInto(callOut_);
  if (caller_->out.size() - caller_->outOff + callOut_.size() >= kOutMax) return;
  const size_t before = callOut_.size();
  LineEncode(LineCharset::Utf8, data, n, callOut_);
  if (callOut_.size() >= kFrameAt) {
    FrameOutput();
    SendOut(*caller_);  // the room follows
  } else if (!stage_.Follow(callOut_.size() - before)) {
    UpdateSendWindow();
  }
}

// Staged bytes leave the output short of its backed-up mark (and of a
// frame's size): they need not be counted.
void WebLine::UpdateSendWindow() {
  if (!caller_) {
    stage_.Shut();
    return;
  }
  stage_.TakeInto(callOut_);
  const size_t waiting = caller_->out.size() - caller_->outOff + callOut_.size();
  size_t room = 0;
  if (!broken_ && !closeSent_ && callOut_.size() + 1 < kFrameAt && waiting + 1 < kOutBackedUp)
    room = std::min(kFrameAt - 1 - callOut_.size(), kOutBackedUp - 1 - waiting);
  stage_.Open(room, SendCodes(LineCharset::Utf8));
}

bool WebLine::WriteBackedUp() const {
  return caller_ && !broken_ && caller_->out.size() - caller_->outOff + callOut_.size() >= kOutBackedUp;
}

bool WebLine::WriteByte(uint8_t b) {
  if (stage_.Store(b)) return false;  // as on the telnet line
  Write(&b, 1);
  return WriteBackedUp();
}

// The output so far as one binary message.
void WebLine::FrameOutput() {
  stage_.TakeInto(callOut_);
  if (callOut_.empty()) return;
  ws::AppendFrameHeader(caller_->out, ws::kBinary, callOut_.size());
  caller_->out += callOut_;
  callOut_.clear();
}

// ---- Connections ----------------------------------------------------------

void WebLine::Accept() {
  for (;;) {
    std::string peer;
    int fd = listenSocket_.Accept(peer);
    if (fd < 0) return;
    std::string address = peer.substr(0, peer.rfind(" port "));
    MakeRoom(address);
    SetCallSocketOptions(fd);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->peer = std::move(peer);
    c->address = std::move(address);
    c->local = LocalAddress(fd);
    c->deadlineUs = PcNowUs() + kRequestTimeoutUs;
    conns_.push_back(std::move(c));
  }
}

// A newcomer is always taken: beyond kMaxPerPeer connections waiting from
// his address, or kMaxWaiting in all, the oldest waiting one (of his
// address, or of all) is let go, so a crowd from one address crowds only
// itself, and one from many only the oldest of its own.
void WebLine::MakeRoom(const std::string& address) {
  for (;;) {
    size_t all = 0, his = 0;
    for (const auto& c : conns_) {
      if (!c || c->fd < 0) continue;
      ++all;
      if (c->address == address) ++his;
    }
    if (his >= kMaxPerPeer) {
      if (!LetOldestGo(&address)) return;
    } else if (all >= kMaxWaiting) {
      if (!LetOldestGo(nullptr)) return;
    } else {
      return;
    }
  }
}

// The oldest connection still waiting for its request (read once more
// first: it may have come meanwhile), or without one the oldest of all; of
// that address only, unless address is null. False when there is none.
bool WebLine::LetOldestGo(const std::string* address) {
  for (bool idleOnly : {true, false}) {
    for (size_t i = 0; i < conns_.size(); ++i) {
      Conn* c = conns_[i].get();
      if (!c || c->fd < 0 || (address && c->address != *address)) continue;
      if (idleOnly) {
        if (c->stage != Stage::Request) continue;
        Service(*c);
        // Its request came: it is answered (or has become the call).
        if (conns_[i].get() != c || c->fd < 0 || c->stage != Stage::Request) continue;
      }
      DrainUntilClosed(c->fd);
      CloseNow(*c);
      return true;
    }
  }
  return false;
}

void WebLine::ReadRequest(Conn& c) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.append(buf, size_t(n));
      if (c.in.size() > kMaxRequestBytes) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    CloseNow(c);  // gone before he asked for anything
    return;
  }
  HttpRequest request;
  size_t size = 0;
  HttpReadStatus status = ReadHttpRequest(c.in, kMaxRequestBytes, request, size);
  if (status == HttpReadStatus::Incomplete) return;
  WebAnswer answer = status == HttpReadStatus::Complete ? AnswerWebRequest(request, origins_, c.local, pageTitle_)
                     : status == HttpReadStatus::TooLarge ? WebError(431)
                                                          : WebError(400);
  c.out = std::move(answer.head);
  c.body = answer.body;
  if (!answer.upgrade) {
    c.stage = Stage::Reply;
    c.deadlineUs = PcNowUs() + kReplyTimeoutUs;
    Service(c);
    return;
  }
  // Frames the browser sent right behind its request stay for the call.
  c.in.erase(0, size);
  c.stage = Stage::WebSocket;
  c.deadlineUs = kPcNever;
  if (caller_ || (seizure_ && seizure_->HeldByOther(this))) {
    ws::AppendFrame(c.out, ws::kText, "busy");
    ws::AppendFrame(c.out, ws::kBinary, kLineBusyText);
    ws::AppendClose(c.out, ws::kCloseNormal);
    StartClosing(c, kCloseGraceUs);
    busyLog_.TurnedAway(PcNowUs(), c.peer);
    return;
  }
  // The caller's connection leaves the waiting list; Sweep drops the
  // empty slot.
  auto slot = std::find_if(conns_.begin(), conns_.end(), [&c](const auto& p) { return p.get() == &c; });
  std::unique_ptr<Conn> call = std::move(*slot);
  TakeCall(std::move(call));
}

void WebLine::TakeCall(std::unique_ptr<Conn> c) {
  LogEvent("incoming call: web from " + c->peer);
  caller_ = std::move(c);
  answered_ = gone_ = broken_ = closeSent_ = false;
  callIn_.clear();
  callInOff_ = 0;
  callOut_.clear();
  keys_ = LineDecoder(LineCharset::Utf8);
  messages_ = ws::Messages(kMaxFrameBytes);
  ws::AppendFrame(caller_->out, ws::kText, "ring");
  SendOut(*caller_);
  Notify();
  ReadFrames();
}

// Reading from the caller stops once two whole frames wait behind the
// bytes the modem has not taken (room enough to find his close frame behind
// them), and while he does not take what he is sent: his pings are
// answered, and answers he never reads must not pile up. (The board's own
// output stops at kOutBackedUp, so his keys still come through while it
// waits.)
bool WebLine::TakesMore() const {
  return caller_->in.size() < kMaxHeldFrameBytes && caller_->out.size() - caller_->outOff < 2 * kOutBackedUp;
}

bool WebLine::KeysHeld() const { return callIn_.size() - callInOff_ >= kPhoneLineMaxWaiting; }

void WebLine::ReadCaller(short revents) {
  char buf[4096];
  while (caller_ && !gone_ && TakesMore()) {
    ssize_t n = recv(caller_->fd, buf, std::min(sizeof buf, kMaxHeldFrameBytes - caller_->in.size()), 0);
    if (n > 0) {
      caller_->in.append(buf, size_t(n));
      ReadFrames();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    CallerGone(n < 0);
  }
  // His end closed behind bytes there is no room for yet: he is gone.
  if (caller_ && !gone_ && (revents & (POLLRDHUP | POLLHUP | POLLERR))) CallerGone(revents & POLLERR);
  if (caller_ && caller_->outOff < caller_->out.size()) SendOut(*caller_);
}

// Every whole frame the caller has sent, in order.
void WebLine::ReadFrames() {
  ws::Frame frame;
  uint16_t closeCode = 0;
  size_t at = 0;
  framesHeld_ = false;
  while (caller_ && !gone_) {
    std::string_view rest = std::string_view(caller_->in).substr(at);
    // His keys wait for the modem: the frames behind them wait too, but a
    // close among them is his hang-up now.
    if (KeysHeld()) {
      framesHeld_ = true;
      if (CloseAhead(rest)) CallerGone(false);
      break;
    }
    ws::ReadStatus status = ws::ReadFrame(rest, kMaxFrameBytes, frame, closeCode);
    if (status == ws::ReadStatus::Incomplete) break;
    if (status == ws::ReadStatus::Frame && (frame.opcode & 0x08) == 0 && !messages_.Take(frame, closeCode))
      status = ws::ReadStatus::Error;
    if (status == ws::ReadStatus::Error) {
      FrameOutput();
      ws::AppendClose(caller_->out, closeCode);
      closeSent_ = true;
      CallerGone(false);
      break;
    }
    at += frame.size;
    switch (frame.opcode) {
      case ws::kBinary:
      case ws::kText:
      case ws::kContinuation:
        // His keys as UTF-8, whatever the kind of message or fragment.
        // Before the answer they go nowhere.
        if (answered_) {
          size_t before = callIn_.size();
          callIn_ += frame.payload;
          keys_.DecodeTail(callIn_, before);
          if (callIn_.size() > before) Notify();
        }
        break;
      case ws::kPing:
        FrameOutput();
        ws::AppendFrame(caller_->out, ws::kPong, frame.payload);
        break;
      case ws::kClose: {
        // He hung up: the close is answered with his own code.
        uint16_t code = ws::kCloseNormal;
        ws::CloseCode(frame.payload, code);
        FrameOutput();
        ws::AppendClose(caller_->out, code == 1005 ? ws::kCloseNormal : code);
        closeSent_ = true;
        CallerGone(false);
        break;
      }
      default:  // pong: nothing for the line
        break;
    }
  }
  if (caller_) caller_->in.erase(0, at);
  UpdateSendWindow();
}

// Whether the whole frames in data include a close.
bool WebLine::CloseAhead(std::string_view data) {
  ws::Frame frame;
  uint16_t closeCode = 0;
  while (ws::ReadFrame(data, kMaxFrameBytes, frame, closeCode) == ws::ReadStatus::Frame) {
    if (frame.opcode == ws::kClose) return true;
    data.remove_prefix(frame.size);
  }
  return false;
}

void WebLine::CallerGone(bool broken) {
  gone_ = true;
  if (broken) broken_ = true;
  // What he sent and the modem has not read goes with him, as a modem's
  // buffer goes with the carrier.
  callIn_.clear();
  callIn_.shrink_to_fit();
  callInOff_ = 0;
  framesHeld_ = false;
  Notify();
  // One gone before he was answered leaves the line free at once.
  if (caller_ && !answered_) HangUp();
}

void WebLine::SendOut(Conn& c) {
  if (&c != caller_.get()) {
    if (!SendConn(c)) CloseNow(c);
    return;
  }
  if (!broken_ && !SendConn(c)) {
    broken_ = true;
    if (!gone_) {
      gone_ = true;
      callIn_.clear();
      callInOff_ = 0;
      // Not from inside a PhoneLine call: the listener hears of it from the
      // line's timed work.
      notifyPending_ = true;
    }
  }
  UpdateSendWindow();
}

bool WebLine::SendConn(Conn& c) {
  bool ok = SendPending(c.fd, c.out.data(), c.out.size(), c.outOff);
  if (ok && c.outOff == c.out.size()) ok = SendPending(c.fd, c.body.data(), c.body.size(), c.bodyOff);
  DropSent(c.out, c.outOff, kFrameAt);
  return ok;
}

void WebLine::StartClosing(Conn& c, int64_t graceUs) {
  c.stage = Stage::Closing;
  c.in.clear();
  c.in.shrink_to_fit();
  c.deadlineUs = PcNowUs() + graceUs;
  Service(c);
}

// A waiting connection's work: a reply or closing bytes out, then FIN,
// then the peer's FIN.
void WebLine::Service(Conn& c) {
  if (c.fd < 0) return;
  if (c.stage == Stage::Request) {
    ReadRequest(c);
    return;
  }
  SendOut(c);
  if (c.fd < 0 || !Sent(c)) return;
  if (c.stage == Stage::Reply) {
    c.stage = Stage::Closing;
    c.deadlineUs = PcNowUs() + kCloseGraceUs;
  }
  if (FinishAfterSent(c.fd, c.shutDown)) CloseNow(c);
}

void WebLine::CloseNow(Conn& c) { CloseSocket(c.fd); }

void WebLine::Sweep() {
  conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](const auto& c) { return !c || c->fd < 0; }),
               conns_.end());
}

void WebLine::Notify() {
  if (listener_) listener_->LineChanged();
}

// ---- Descriptor and timed work ---------------------------------------------

void WebLine::CollectFds(std::vector<pollfd>& fds) {
  listenSocket_.CollectFds(fds);
  if (caller_) {
    Conn& c = *caller_;
    c.pollIndex = SIZE_MAX;
    short events = 0;
    // His hang-up is heard even while no more of his bytes are taken.
    if (!gone_) events |= POLLRDHUP;
    if (!gone_ && TakesMore()) events |= POLLIN;
    if (!broken_ && c.outOff < c.out.size()) events |= POLLOUT;
    if (events) {
      c.pollIndex = fds.size();
      fds.push_back(pollfd{c.fd, events, 0});
    }
  }
  for (auto& c : conns_) {
    c->pollIndex = fds.size();
    short events = c->stage == Stage::Request || (c->shutDown && Sent(*c)) ? POLLIN : POLLOUT;
    fds.push_back(pollfd{c->fd, events, 0});
  }
}

void WebLine::HandleFds(const std::vector<pollfd>& fds) {
  short revents = 0;
  // By index: a request that becomes the call leaves an empty slot.
  for (size_t i = 0; i < conns_.size(); ++i) {
    Conn* c = conns_[i].get();
    if (c && PollReady(fds, c->pollIndex, c->fd, revents)) Service(*c);
  }
  Sweep();
  if (caller_ && PollReady(fds, caller_->pollIndex, caller_->fd, revents)) {
    if (revents & POLLOUT) SendOut(*caller_);
    if (caller_ && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) ReadCaller(revents);
  }
  if (listenSocket_.Ready(fds)) {
    Accept();
    Sweep();  // those let go to make room
  }
}

int64_t WebLine::NextEventUs() const {
  if (notifyPending_ || (framesHeld_ && !KeysHeld())) return 0;
  int64_t t = kPcNever;
  for (auto& c : conns_) t = std::min(t, c->deadlineUs);
  t = std::min(t, listenSocket_.NextEventUs());
  return std::min(t, busyLog_.NextEventUs());
}

void WebLine::Advance(int64_t nowUs) {
  if (notifyPending_) {
    notifyPending_ = false;
    Notify();
  }
  listenSocket_.Advance(nowUs);
  busyLog_.Advance(nowUs);
  // The modem has taken his keys: the frames behind them are read.
  if (caller_ && framesHeld_ && !KeysHeld()) {
    ReadFrames();
    if (caller_ && caller_->outOff < caller_->out.size()) SendOut(*caller_);
  }
  for (auto& c : conns_) {
    if (c->deadlineUs > nowUs) continue;
    if (c->stage == Stage::Request) {
      // Too slow with his request: told so, and let go.
      WebAnswer answer = WebError(408);
      c->out = std::move(answer.head);
      c->body = answer.body;
      c->in.clear();
      c->stage = Stage::Reply;
      c->deadlineUs = nowUs + kCloseGraceUs;
      Service(*c);
      continue;
    }
    // Out of time: take what the peer still sent, so the close is a FIN.
    DrainUntilClosed(c->fd);
    CloseNow(*c);
  }
  Sweep();
}

void WebLine::Flush() {
  if (!caller_ || broken_) return;
  FrameOutput();
  if (caller_->outOff < caller_->out.size()) SendOut(*caller_);
  UpdateSendWindow();
}
