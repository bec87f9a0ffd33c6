// The TCP telephone line: telnet (or nothing) over the caller's connection,
// and the caller's character set.
#include "host/tcp_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "runtime/call_log.h"

namespace {

// A caller who answers none of the opening's questions rings after this.
constexpr int64_t kDecideUs = 1000000;
// Output is sent as soon as this much is waiting, else on Flush.
constexpr size_t kOutSendAt = 65536;

// The terminal type settles the character set: no more types are asked for.
bool SettlesCharset(std::string_view type) { return TerminalKindOf(type) != TerminalKind::Unknown; }

}  // namespace

namespace {

const char* KindOf(TcpLine::Protocol p) {
  switch (p) {
    case TcpLine::Protocol::Telnet:
      return "telnet";
    case TcpLine::Protocol::Raw:
      return "raw";
    case TcpLine::Protocol::Ssh:
      break;
  }
  return "ssh";
}

}  // namespace

TcpLine::TcpLine(Protocol protocol) : LineSource(KindOf(protocol)), protocol_(protocol) {}

TcpLine::~TcpLine() = default;

// ---- The call, as the modem sees it --------------------------------------

bool TcpLine::CallerPresent() const { return Call() && Call()->State() == ConnState::Open && decided_; }

PhoneCaller TcpLine::Caller() const {
  PhoneCaller who;
  if (!Call()) return who;
  who.line = Kind();
  who.peer = Call()->Peer();
  who.terminalType = terminalType_;
  who.charset = LineCharsetName(charset_);
  who.charsetForced = charsetChoice_ != CharsetChoice::Auto;
  return who;
}

// The caller's character set, from what his client said: CHARSET agreed
// wins, then the first of his terminal types that the table knows; the PC
// character set for all others (and for every raw caller). An SSH caller's
// one terminal type decides the same way, except that a type the table
// does not know gets UTF-8: SSH clients run in today's terminals. The
// SysOp's setting, if any, over all.
void TcpLine::Decide() {
  decided_ = true;
  decideByUs_ = kPcNever;
  TerminalKind kind = TerminalKindOf(terminalType_);
  if (codec_) {
    const auto& types = codec_->TerminalTypes();
    for (const std::string& t : types) {
      kind = TerminalKindOf(t);
      if (kind != TerminalKind::Unknown) {
        terminalType_ = t;
        break;
      }
    }
    if (terminalType_.empty() && !types.empty()) terminalType_ = types.front();
  }
  // Clients often send the name in capitals (RFC 1091's habit); shown and
  // logged as terminfo spells it.
  for (char& ch : terminalType_) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  switch (charsetChoice_) {
    case CharsetChoice::Cp437:
      charset_ = LineCharset::Cp437;
      break;
    case CharsetChoice::Utf8:
      charset_ = LineCharset::Utf8;
      break;
    case CharsetChoice::Auto:
      if (codec_ && codec_->Charset() != TelnetCodec::AgreedCharset::None) {
        charset_ = codec_->Charset() == TelnetCodec::AgreedCharset::Utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
      } else if (protocol_ == Protocol::Ssh) {
        charset_ = kind == TerminalKind::Cp437 ? LineCharset::Cp437 : LineCharset::Utf8;
      } else {
        charset_ = kind == TerminalKind::Utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
      }
      break;
  }
  decoder_.SetCharset(charset_);
  UpdateSendWindow();
  LogEvent("terminal " + (terminalType_.empty() ? std::string("not given") : terminalType_) + ", character set " +
           LineCharsetName(charset_) + (charsetChoice_ == CharsetChoice::Auto ? "" : " (set by --charset)") + ": " +
           Kind() + " from " + Call()->Peer());
  Notify();
}

void TcpLine::Answer() {
  if (!Call()) return;
  answered_ = true;
  in_.clear();
  inOff_ = 0;
}

void TcpLine::HangUp() {
  if (!Call()) return;
  TakeStaged();
  codec_.reset();  // no more encoding; the buffer stays
  in_.clear();
  inOff_ = 0;
  Retire(ReleaseCall(), kConnCloseGraceUs);
}

size_t TcpLine::Read(uint8_t* buf, size_t max) {
  if (!Call()) return 0;
  size_t n = std::min(max, in_.size() - inOff_);
  if (n == 1) {
    *buf = uint8_t(in_[inOff_]);
  } else if (n) {
    std::memcpy(buf, in_.data() + inOff_, n);
  }
  inOff_ += n;
  if (inOff_ == in_.size()) {
    in_.clear();
    inOff_ = 0;
  }
  return n;
}

void TcpLine::Write(const uint8_t* data, size_t n) {
  CallConnection* c = Call();
  if (!c || !c->CanSend()) return;
  TakeStaged();
  if (c->out.size() - c->outOff >= kConnOutMax) return;
  // UTF-8 holds no FFh: it needs no telnet escaping.
  if (charset_ == LineCharset::Utf8) {
    LineEncode(LineCharset::Utf8, data, n, c->out);
  } else if (codec_) {
    codec_->Encode(data, n);
  } else {
    c->out.append(reinterpret_cast<const char*>(data), n);
  }
  if (c->out.size() - c->outOff >= kOutSendAt) SendOut();
  UpdateSendWindow();
}

// Staged bytes leave the buffer short of sending, and so of its backed-up
// mark: they need not be counted.
bool TcpLine::WriteBackedUp() const { return Call() && Call()->BackedUp(); }

bool TcpLine::WriteByte(uint8_t b) {
  // The modem's byte that did not use the room (the modem had its own
  // reasons) may still: it comes out the same.
  if (Stage().Store(b)) return false;
  CallConnection* c = Call();
  if (!c || !c->CanSend()) return false;
  Stage().TakeInto(c->out);
  const size_t waiting = c->out.size() - c->outOff;
  // Most of a call's output: a byte that goes as it is, into a buffer far
  // from sending (and so from backed up).
  static_assert(kOutSendAt < kConnOutBackedUp && kOutSendAt < kConnOutMax);
  if (waiting + 1 < kOutSendAt && (b != 0xFF || !codec_) && (b < 0x80 || charset_ == LineCharset::Cp437)) {
    c->out.push_back(char(b));
    if (!Stage().Follow(1)) UpdateSendWindow();
    return false;
  }
  return WriteEncoded(c, b);
}

// A byte that does not go as it is, or that reaches the send mark.
bool TcpLine::WriteEncoded(CallConnection* c, uint8_t b) {
  if (c->out.size() - c->outOff < kConnOutMax) {
    const size_t before = c->out.size();
    if (charset_ == LineCharset::Utf8) {
      LineEncodeUtf8Byte(b, c->out);
    } else if (codec_) {
      codec_->EncodeByte(b);
    } else {
      c->out.push_back(char(b));
    }
    if (c->out.size() - c->outOff >= kOutSendAt) {
      SendOut();  // the room follows
    } else if (!Stage().Follow(c->out.size() - before)) {
      UpdateSendWindow();
    }
  }
  return c->BackedUp();
}

// ---- Descriptor work ----------------------------------------------------

void TcpLine::Accepted(int fd, std::string peer) {
  auto c = std::make_unique<CallConnection>(fd, std::move(peer));
  if (Busy()) {
    TurnAway(std::move(c), kLineBusyText);
    return;
  }
  BeginCall(std::move(c), "");
}

void TcpLine::BeginCall(std::unique_ptr<CallConnection> c, std::string terminalType) {
  LogEvent("incoming call: " + Kind() + " from " + c->Peer());
  // Room for a screenful from the start: the buffer grows again only for
  // a caller far behind.
  c->out.reserve(kOutSendAt);
  TakeCall(std::move(c));
  in_.clear();
  inOff_ = 0;
  answered_ = decided_ = false;
  terminalType_ = std::move(terminalType);
  charset_ = LineCharset::Cp437;
  decoder_ = LineDecoder();
  codec_.reset();
  if (Telnet()) {
    codec_ = std::make_unique<TelnetCodec>(Call()->out);
    codec_->SetDecisiveType(SettlesCharset);
    codec_->Start();
    decideByUs_ = PcNowUs() + kDecideUs;
    SendOut();
    Notify();
  } else {
    Decide();  // nothing to ask: he rings at once
  }
}

short TcpLine::CallEvents() {
  UpdateSendWindow();
  const CallConnection& c = *Call();
  short events = 0;
  if (c.State() == ConnState::Open) {
    // His hang-up is heard even while no more of his bytes are taken.
    events |= POLLRDHUP;
    if (KeyRoom()) events |= POLLIN;
  }
  if (c.CanSend() && !c.AllSent()) events |= POLLOUT;
  return events;
}

void TcpLine::CallReady(short revents) {
  if (revents & POLLOUT) SendOut();
  if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) ReadCaller(revents);
}

void TcpLine::ReadCaller(short revents) {
  CallConnection& c = *Call();
  TakeStaged();  // before the negotiation's replies
  char buf[4096];
  while (c.State() == ConnState::Open && KeyRoom()) {
    // Decoding never makes more bytes than it takes: what waits stays
    // within its bound.
    size_t room = std::min(sizeof buf, KeyRoom());
    size_t n = 0;
    CallTransport::Io io = c.Receive(buf, room, n);
    if (io == CallTransport::Io::Again) break;
    if (io != CallTransport::Io::Ok) {
      CallerGone();
      break;
    }
    size_t before = in_.size();
    if (codec_) {
      codec_->Decode(reinterpret_cast<const uint8_t*>(buf), n, in_);
    } else {
      in_.append(buf, n);
    }
    // Before the answer the caller's keys go nowhere.
    if (!answered_) {
      in_.resize(before);
    } else {
      decoder_.DecodeTail(in_, before);
    }
    if (!decided_ && codec_ && codec_->NegotiationDone()) Decide();
    if (in_.size() > before) Notify();
  }
  if (!Call()) return;
  // His end is closed behind bytes the line has no room for: he is gone,
  // and they need not be read to know it.
  if (c.State() == ConnState::Open && (revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    c.Move(revents & POLLERR ? ConnState::Broken : ConnState::PeerGone);
    CallerGone();
    if (!Call()) return;
  }
  // Negotiation replies produced while decoding.
  if (!Call()->AllSent()) SendOut();
  UpdateSendWindow();
}

// He hung up (or the connection broke): what he sent and the modem has not
// read goes with him, as a modem's buffer goes with the carrier. One gone
// before he was answered leaves the line free at once.
void TcpLine::CallerGone() {
  in_.clear();
  in_.shrink_to_fit();
  inOff_ = 0;
  if (!answered_) {
    codec_.reset();
    Retire(ReleaseCall(), 0);
  }
  Notify();
}

void TcpLine::SendOut() {
  CallConnection& c = *Call();
  TakeStaged();
  const bool wasOpen = c.State() == ConnState::Open;
  if (!c.SendOut(kOutSendAt) && wasOpen) {
    in_.clear();
    inOff_ = 0;
    // Not from inside a PhoneLine call: the listener hears of it from the
    // line's timed work. Before the answer nothing holds him on the line.
    if (!answered_) {
      codec_.reset();
      Retire(ReleaseCall(), 0);
    }
    NotifyLater();
    return;
  }
  UpdateSendWindow();
}

// Room for what WriteByte would encode into a buffer that stays short of
// sending (and so of backing up).
void TcpLine::UpdateSendWindow() {
  CallConnection* c = Call();
  if (!c || !c->CanSend()) {
    Stage().Shut();
    return;
  }
  Stage().TakeInto(c->out);
  const size_t waiting = c->out.size() - c->outOff;
  Stage().Open(waiting + 1 < kOutSendAt ? kOutSendAt - 1 - waiting : 0,
               SendCodes(charset_, Telnet()));
}

int64_t TcpLine::OwnNextEventUs() const { return Call() ? decideByUs_ : kPcNever; }

void TcpLine::AdvanceOwn(int64_t nowUs) {
  if (Call() && !decided_ && decideByUs_ <= nowUs) Decide();
}

void TcpLine::Flush() {
  if (!Call()) return;
  TakeStaged();
  if (!Call()->AllSent()) SendOut();
}
