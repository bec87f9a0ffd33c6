// The web line: the page's files, WebSocket calls and the crowd of
// requests, over the line layer's connections.
#include "host/web_line.h"

#include <algorithm>
#include <cstring>

#include "host/http_request.h"
#include "runtime/call_log.h"

namespace {

// As on the telnet line: output goes out in frames of up to kFrameAt bytes
// (or on Flush).
constexpr size_t kFrameAt = 16384;
// A reply (a file) must be taken within this long.
constexpr int64_t kReplyTimeoutUs = 60000000;

}  // namespace

WebLine::WebLine() : LineSource("web") {}

WebLine::~WebLine() = default;

bool WebLine::Listen(const std::string& hostPort, WebOrigins origins, std::string& error) {
  if (!LineSource::Listen(hostPort, error)) return false;
  origins_ = std::move(origins);
  origins_.SetPort(LocalPort());
  std::string name = ListenHostName(hostPort);
  if (!name.empty())
    origins_.AddName((name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + std::to_string(LocalPort()));
  return true;
}

// ---- The call, as the modem sees it --------------------------------------

bool WebLine::CallerPresent() const { return Call() && Call()->State() == ConnState::Open; }

PhoneCaller WebLine::Caller() const {
  PhoneCaller who;
  if (!Call()) return who;
  who.line = "web";
  who.peer = Call()->Peer();
  who.terminalType = "web page";
  who.charset = LineCharsetName(LineCharset::Utf8);
  return who;
}

void WebLine::Answer() {
  if (!Call()) return;
  answered_ = true;
  callIn_.clear();
  callInOff_ = 0;
}

void WebLine::CarrierOn(int bitsPerSecond) {
  if (!Call() || !Call()->CanSend()) return;
  FrameOutput();
  ws::AppendFrame(Call()->out, ws::kText, "connect " + std::to_string(bitsPerSecond));
  SendOut();
}

void WebLine::HangUp() {
  if (!Call()) return;
  FrameOutput();
  if (!closeSent_ && Call()->CanSend()) ws::AppendClose(Call()->out, ws::kCloseNormal);
  callRaw_.clear();
  callIn_.clear();
  callInOff_ = 0;
  callOut_.clear();
  answered_ = closeSent_ = framesHeld_ = false;
  Retire(ReleaseCall(), kConnCloseGraceUs);
}

size_t WebLine::Readable() const { return Call() ? callIn_.size() - callInOff_ : 0; }

size_t WebLine::Read(uint8_t* buf, size_t max) {
  if (!Call()) return 0;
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
  CallConnection* c = Call();
  if (!c || !c->CanSend() || closeSent_) return;
  Stage().TakeInto(callOut_);
  if (c->out.size() - c->outOff + callOut_.size() >= kConnOutMax) return;
  const size_t before = callOut_.size();
  LineEncode(LineCharset::Utf8, data, n, callOut_);
  if (callOut_.size() >= kFrameAt) {
    FrameOutput();
    SendOut();  // the room follows
  } else if (!Stage().Follow(callOut_.size() - before)) {
    UpdateSendWindow();
  }
}

// Staged bytes leave the output short of its backed-up mark (and of a
// frame's size): they need not be counted.
void WebLine::UpdateSendWindow() {
  CallConnection* c = Call();
  if (!c) {
    Stage().Shut();
    return;
  }
  Stage().TakeInto(callOut_);
  const size_t waiting = c->out.size() - c->outOff + callOut_.size();
  size_t room = 0;
  if (c->CanSend() && !closeSent_ && callOut_.size() + 1 < kFrameAt && waiting + 1 < kConnOutBackedUp)
    room = std::min(kFrameAt - 1 - callOut_.size(), kConnOutBackedUp - 1 - waiting);
  Stage().Open(room, SendCodes(LineCharset::Utf8));
}

bool WebLine::WriteBackedUp() const {
  const CallConnection* c = Call();
  return c && c->CanSend() && c->out.size() - c->outOff + callOut_.size() >= kConnOutBackedUp;
}

bool WebLine::WriteByte(uint8_t b) {
  if (Stage().Store(b)) return false;  // as on the telnet line
  Write(&b, 1);
  return WriteBackedUp();
}

// The output so far as one binary message.
void WebLine::FrameOutput() {
  Stage().TakeInto(callOut_);
  if (callOut_.empty()) return;
  ws::AppendFrameHeader(Call()->out, ws::kBinary, callOut_.size());
  Call()->out += callOut_;
  callOut_.clear();
}

void WebLine::SendOut() {
  CallConnection& c = *Call();
  const bool wasOpen = c.State() == ConnState::Open;
  if (!c.SendOut(kFrameAt) && wasOpen) {
    callIn_.clear();
    callInOff_ = 0;
    // Not from inside a PhoneLine call: the listener hears of it from the
    // line's timed work.
    NotifyLater();
  }
  UpdateSendWindow();
}

// ---- Requests ----------------------------------------------------------------

void WebLine::Accepted(int fd, std::string peer) {
  std::string address = PeerAddress(peer);
  MakeRoom(address);
  SweepRequests();
  Request r;
  r.local = LocalAddress(fd);
  r.conn = std::make_unique<CallConnection>(fd, std::move(peer));
  r.conn->SetDeadline(PcNowUs() + kRequestTimeoutUs);
  r.address = std::move(address);
  requests_.push_back(std::move(r));
}

// A newcomer is always taken: beyond kMaxPerPeer connections waiting from
// his address, or kMaxWaiting in all, the oldest waiting one (of his
// address, or of all) is let go, so a crowd from one address crowds only
// itself, and one from many only the oldest of its own.
void WebLine::MakeRoom(const std::string& address) {
  for (;;) {
    size_t all = 0, his = 0;
    for (const Request& r : requests_) {
      if (!r.conn || r.conn->Closed()) continue;
      ++all;
      if (r.address == address) ++his;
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
    for (size_t i = 0; i < requests_.size(); ++i) {
      Request& r = requests_[i];
      if (!r.conn || r.conn->Closed() || (address && r.address != *address)) continue;
      if (idleOnly) {
        if (r.replying) continue;
        ServiceRequest(r);
        // Its request came: it is answered (or has become the call).
        if (!r.conn || r.conn->Closed() || r.replying) continue;
      }
      r.conn->CloseNow();
      return true;
    }
  }
  return false;
}

void WebLine::ServiceRequest(Request& r) {
  if (!r.replying) {
    ReadRequest(r);
    return;
  }
  r.conn->SendOut(kFrameAt);
  if (r.conn->CanSend() && r.conn->AllSent()) Retire(std::move(r.conn), kConnCloseGraceUs);
}

void WebLine::Reply(Request& r, WebAnswer answer, int64_t deadlineUs) {
  r.replying = true;
  r.in.clear();
  r.in.shrink_to_fit();
  r.conn->out = std::move(answer.head);
  r.conn->body = answer.body;
  r.conn->SetDeadline(deadlineUs);
  ServiceRequest(r);
}

void WebLine::ReadRequest(Request& r) {
  char buf[4096];
  for (;;) {
    size_t n = 0;
    CallTransport::Io io = r.conn->Receive(buf, sizeof buf, n);
    if (io == CallTransport::Io::Ok) {
      r.in.append(buf, n);
      if (r.in.size() > kMaxRequestBytes) break;
      continue;
    }
    if (io == CallTransport::Io::Again) break;
    r.conn->CloseNow();  // gone before he asked for anything
    return;
  }
  HttpRequest request;
  size_t size = 0;
  HttpReadStatus status = ReadHttpRequest(r.in, kMaxRequestBytes, request, size);
  if (status == HttpReadStatus::Incomplete) return;
  WebAnswer answer = status == HttpReadStatus::Complete ? AnswerWebRequest(request, origins_, r.local, pageTitle_)
                     : status == HttpReadStatus::TooLarge ? WebError(431)
                                                          : WebError(400);
  if (!answer.upgrade) {
    Reply(r, std::move(answer), PcNowUs() + kReplyTimeoutUs);
    return;
  }
  r.conn->out = std::move(answer.head);
  if (Busy()) {
    std::string busy;
    ws::AppendFrame(busy, ws::kText, "busy");
    ws::AppendFrame(busy, ws::kBinary, kLineBusyText);
    ws::AppendClose(busy, ws::kCloseNormal);
    TurnAway(std::move(r.conn), busy);
    return;
  }
  // Frames the browser sent right behind its request stay for the call.
  r.in.erase(0, size);
  StartCall(r);
}

void WebLine::StartCall(Request& r) {
  LogEvent("incoming call: web from " + r.conn->Peer());
  r.conn->SetDeadline(kPcNever);
  TakeCall(std::move(r.conn));
  callRaw_ = std::move(r.in);
  answered_ = closeSent_ = framesHeld_ = false;
  callIn_.clear();
  callInOff_ = 0;
  callOut_.clear();
  keys_ = LineDecoder(LineCharset::Utf8);
  messages_ = ws::Messages(kMaxFrameBytes);
  ws::AppendFrame(Call()->out, ws::kText, "ring");
  SendOut();
  Notify();
  ReadFrames();
}

void WebLine::SweepRequests() {
  requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                 [](const Request& r) { return !r.conn || r.conn->Closed(); }),
                  requests_.end());
}

// ---- The caller's frames -------------------------------------------------------

// Reading from the caller stops once two whole frames wait behind the
// bytes the modem has not taken (room enough to find his close frame behind
// them), and while he does not take what he is sent: his pings are
// answered, and answers he never reads must not pile up. (The board's own
// output stops at kConnOutBackedUp, so his keys still come through while it
// waits.)
bool WebLine::TakesMore() const {
  return callRaw_.size() < kMaxHeldFrameBytes && Call()->out.size() - Call()->outOff < 2 * kConnOutBackedUp;
}

bool WebLine::KeysHeld() const { return callIn_.size() - callInOff_ >= kPhoneLineMaxWaiting; }

void WebLine::ReadCaller(short revents) {
  char buf[4096];
  while (Call() && Call()->State() == ConnState::Open && TakesMore()) {
    size_t n = 0;
    CallTransport::Io io = Call()->Receive(buf, std::min(sizeof buf, kMaxHeldFrameBytes - callRaw_.size()), n);
    if (io == CallTransport::Io::Ok) {
      callRaw_.append(buf, n);
      ReadFrames();
      continue;
    }
    if (io != CallTransport::Io::Again) CallerGone();
    break;
  }
  // His end closed behind bytes there is no room for yet: he is gone.
  if (Call() && Call()->State() == ConnState::Open && (revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    Call()->Move(revents & POLLERR ? ConnState::Broken : ConnState::PeerGone);
    CallerGone();
  }
  if (Call() && !Call()->AllSent()) SendOut();
}

// Every whole frame the caller has sent, in order.
void WebLine::ReadFrames() {
  ws::Frame frame;
  uint16_t closeCode = 0;
  size_t at = 0;
  framesHeld_ = false;
  while (Call() && Call()->State() == ConnState::Open) {
    std::string_view rest = std::string_view(callRaw_).substr(at);
    // His keys wait for the modem: the frames behind them wait too, but a
    // close among them is his hang-up now.
    if (KeysHeld()) {
      framesHeld_ = true;
      if (CloseAhead(rest)) {
        Call()->Move(ConnState::PeerGone);
        CallerGone();
      }
      break;
    }
    ws::ReadStatus status = ws::ReadFrame(rest, kMaxFrameBytes, frame, closeCode);
    if (status == ws::ReadStatus::Incomplete) break;
    if (status == ws::ReadStatus::Frame && (frame.opcode & 0x08) == 0 && !messages_.Take(frame, closeCode))
      status = ws::ReadStatus::Error;
    if (status == ws::ReadStatus::Error) {
      FrameOutput();
      ws::AppendClose(Call()->out, closeCode);
      closeSent_ = true;
      Call()->Move(ConnState::PeerGone);
      CallerGone();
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
        ws::AppendFrame(Call()->out, ws::kPong, frame.payload);
        break;
      case ws::kClose: {
        // He hung up: the close is answered with his own code.
        uint16_t code = ws::kCloseNormal;
        ws::CloseCode(frame.payload, code);
        FrameOutput();
        ws::AppendClose(Call()->out, code == 1005 ? ws::kCloseNormal : code);
        closeSent_ = true;
        Call()->Move(ConnState::PeerGone);
        CallerGone();
        break;
      }
      default:  // pong: nothing for the line
        break;
    }
  }
  if (Call()) {
    callRaw_.erase(0, at);
    UpdateSendWindow();
  }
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

// What he sent and the modem has not read goes with him, as a modem's
// buffer goes with the carrier. One gone before he was answered leaves the
// line free at once.
void WebLine::CallerGone() {
  callIn_.clear();
  callIn_.shrink_to_fit();
  callInOff_ = 0;
  framesHeld_ = false;
  Notify();
  if (Call() && !answered_) HangUp();
}

// ---- Descriptor and timed work ---------------------------------------------

short WebLine::CallEvents() {
  const CallConnection& c = *Call();
  short events = 0;
  if (c.State() == ConnState::Open) {
    // His hang-up is heard even while no more of his bytes are taken.
    events |= POLLRDHUP;
    if (TakesMore()) events |= POLLIN;
  }
  if (c.CanSend() && !c.AllSent()) events |= POLLOUT;
  return events;
}

void WebLine::CallReady(short revents) {
  if (revents & POLLOUT) SendOut();
  if (Call() && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) ReadCaller(revents);
}

void WebLine::CollectOwn(std::vector<pollfd>& fds) {
  for (Request& r : requests_)
    if (r.conn) r.conn->Collect(fds, r.replying ? POLLOUT : POLLIN);
}

void WebLine::HandleOwn(const std::vector<pollfd>& fds) {
  short revents = 0;
  // By index: a request that becomes the call leaves an empty slot.
  for (size_t i = 0; i < requests_.size(); ++i) {
    Request& r = requests_[i];
    if (r.conn && !r.conn->Closed() && r.conn->Ready(fds, revents)) ServiceRequest(r);
  }
  SweepRequests();
}

int64_t WebLine::OwnNextEventUs() const {
  if (framesHeld_ && !KeysHeld()) return 0;
  int64_t t = kPcNever;
  for (const Request& r : requests_)
    if (r.conn && !r.conn->Closed()) t = std::min(t, r.conn->DeadlineUs());
  return t;
}

void WebLine::AdvanceOwn(int64_t nowUs) {
  // The modem has taken his keys: the frames behind them are read.
  if (Call() && framesHeld_ && !KeysHeld()) {
    ReadFrames();
    if (Call() && !Call()->AllSent()) SendOut();
  }
  for (Request& r : requests_) {
    if (!r.conn || r.conn->Closed() || r.conn->DeadlineUs() > nowUs) continue;
    if (!r.replying) {
      // Too slow with his request: told so, and let go.
      Reply(r, WebError(408), nowUs + kConnCloseGraceUs);
      continue;
    }
    r.conn->CloseNow();  // a reply he does not take
  }
  SweepRequests();
}

void WebLine::Flush() {
  if (!Call() || !Call()->CanSend()) return;
  FrameOutput();
  if (!Call()->AllSent()) SendOut();
  UpdateSendWindow();
}
