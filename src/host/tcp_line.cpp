// The TCP telephone line: listener, the caller's connection, busy callers
// and graceful closing.
#include "host/tcp_line.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "host/tcp_socket.h"
#include "runtime/call_log.h"

namespace {

// A caller who answers none of the opening's questions rings after this.
constexpr int64_t kDecideUs = 1000000;
// Output is sent as soon as this much is waiting, else on Flush.
constexpr size_t kOutSendAt = 65536;
// Output beyond this is not taken: the caller is not reading.
constexpr size_t kOutBackedUp = 256 * 1024;
constexpr size_t kOutMax = 4 * 1024 * 1024;
// A closing connection gets this long to take its last bytes and close.
constexpr int64_t kCloseGraceUs = 5000000;
constexpr size_t kMaxClosing = 32;

// The terminal type settles the character set: no more types are asked for.
bool SettlesCharset(std::string_view type) { return TerminalKindOf(type) != TerminalKind::Unknown; }

}  // namespace

// Room made ahead, so that no call's end grows the list of closing lines.
TcpLine::TcpLine() : busyLog_("telnet") { closing_.reserve(kMaxClosing); }

TcpLine::~TcpLine() {
  if (caller_) CloseNow(*caller_);
  for (auto& c : closing_) CloseNow(*c);
}

bool TcpLine::Listen(const std::string& hostPort, std::string& error) {
  return listenSocket_.Listen(hostPort, error);
}

// ---- The call, as the modem sees it --------------------------------------

bool TcpLine::CallerPresent() const { return caller_ && !caller_->gone && caller_->decided; }

PhoneCaller TcpLine::Caller() const {
  PhoneCaller who;
  if (!caller_) return who;
  who.line = "telnet";
  who.peer = caller_->peer;
  who.terminalType = caller_->terminalType;
  who.charset = LineCharsetName(caller_->charset);
  who.charsetForced = charsetChoice_ != CharsetChoice::Auto;
  return who;
}

// The caller's character set, from what his client said: CHARSET agreed
// wins, then the first of his terminal types that the table knows; the PC
// character set for all others. The SysOp's setting, if any, over all.
void TcpLine::Decide(Conn& c) {
  c.decided = true;
  c.decideByUs = kPcNever;
  const auto& types = c.codec->TerminalTypes();
  TerminalKind kind = TerminalKind::Unknown;
  for (const std::string& t : types) {
    kind = TerminalKindOf(t);
    if (kind != TerminalKind::Unknown) {
      c.terminalType = t;
      break;
    }
  }
  if (c.terminalType.empty() && !types.empty()) c.terminalType = types.front();
  // Clients often send the name in capitals (RFC 1091's habit); shown and
  // logged as terminfo spells it.
  for (char& ch : c.terminalType) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  switch (charsetChoice_) {
    case CharsetChoice::Cp437:
      c.charset = LineCharset::Cp437;
      break;
    case CharsetChoice::Utf8:
      c.charset = LineCharset::Utf8;
      break;
    case CharsetChoice::Auto:
      if (c.codec->Charset() != TelnetCodec::AgreedCharset::None) {
        c.charset = c.codec->Charset() == TelnetCodec::AgreedCharset::Utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
      } else {
        c.charset = kind == TerminalKind::Utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
      }
      break;
  }
  c.decoder.SetCharset(c.charset);
  UpdateSendWindow();
  LogEvent("terminal " + (c.terminalType.empty() ? std::string("not given") : c.terminalType) + ", character set " +
           LineCharsetName(c.charset) + (charsetChoice_ == CharsetChoice::Auto ? "" : " (set by --charset)") +
           ": telnet from " + c.peer);
  Notify();
}

void TcpLine::Answer() {
  if (!caller_) return;
  caller_->answered = true;
  caller_->in.clear();
  caller_->inOff = 0;
}

void TcpLine::HangUp() {
  if (!caller_) return;
  TakeStaged();
  StartClosing(std::move(caller_), kCloseGraceUs);
  UpdateSendWindow();
}

size_t TcpLine::Readable() const { return caller_ ? caller_->in.size() - caller_->inOff : 0; }

size_t TcpLine::Read(uint8_t* buf, size_t max) {
  if (!caller_) return 0;
  Conn& c = *caller_;
  size_t n = std::min(max, c.in.size() - c.inOff);
  if (n == 1) {
    *buf = uint8_t(c.in[c.inOff]);
  } else if (n) {
    std::memcpy(buf, c.in.data() + c.inOff, n);
  }
  c.inOff += n;
  if (c.inOff == c.in.size()) {
    c.in.clear();
    c.inOff = 0;
  }
  return n;
}

void TcpLine::Write(const uint8_t* data, size_t n) {
  if (!caller_ || caller_->broken) return;
  Conn& c = *caller_;
  TakeStaged();
  if (c.out.size() - c.outOff >= kOutMax) return;
  // UTF-8 holds no FFh: it needs no telnet escaping.
  if (c.charset == LineCharset::Utf8) {
    LineEncode(LineCharset::Utf8, data, n, c.out);
  } else {
    c.codec->Encode(data, n);
  }
  if (c.out.size() - c.outOff >= kOutSendAt) SendOut(c);
  UpdateSendWindow();
}

// Staged bytes leave the buffer short of sending, and so of its backed-up
// mark: they need not be counted.
bool TcpLine::WriteBackedUp() const {
  return caller_ && !caller_->broken && caller_->out.size() - caller_->outOff >= kOutBackedUp;
}

bool TcpLine::WriteByte(uint8_t b) {
  // The modem's byte that did not use the room (the modem had its own
  // reasons) may still: it comes out the same.
  if (stage_.Store(b)) return false;
  Conn* c = caller_.get();
  if (!c || c->broken) return false;
  TakeStaged();
  const size_t waiting = c->out.size() - c->outOff;
  // Most of a call's output: a byte that goes as it is, into a buffer far
  // from sending (and so from backed up).
  static_assert(kOutSendAt < kOutBackedUp && kOutSendAt < kOutMax);
  if (waiting + 1 < kOutSendAt && b != 0xFF && (b < 0x80 || c->charset == LineCharset::Cp437)) {
    c->out.push_back(char(b));
    if (!stage_.Follow(1)) UpdateSendWindow();
    return false;
  }
  return WriteEncoded(c, b);
}

// A byte that does not go as it is, or that reaches the send mark.
bool TcpLine::WriteEncoded(Conn* c, uint8_t b) {
  if (c->out.size() - c->outOff < kOutMax) {
    const size_t before = c->out.size();
    if (c->charset == LineCharset::Utf8) {
      LineEncodeUtf8Byte(b, c->out);
    } else {
      c->codec->EncodeByte(b);
    }
    if (c->out.size() - c->outOff >= kOutSendAt) {
      SendOut(*c);  // the room follows
    } else if (!stage_.Follow(c->out.size() - before)) {
      UpdateSendWindow();
    }
  }
  return !c->broken && c->out.size() - c->outOff >= kOutBackedUp;
}

// ---- Descriptor work ----------------------------------------------------

void TcpLine::Accept() {
  for (;;) {
    std::string peer;
    int fd = listenSocket_.Accept(peer);
    if (fd < 0) return;
    SetCallSocketOptions(fd);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    if (caller_ || (seizure_ && seizure_->HeldByOther(this))) {
      c->out = kLineBusyText;
      StartClosing(std::move(c), kCloseGraceUs);
      busyLog_.TurnedAway(PcNowUs(), peer);
      continue;
    }
    LogEvent("incoming call: telnet from " + peer);
    // The output's room for the whole call, made at its start: the call's
    // bytes then never grow it unless the caller falls far behind.
    c->out.reserve(kOutSendAt);
    c->codec = std::make_unique<TelnetCodec>(c->out);
    c->codec->SetDecisiveType(SettlesCharset);
    c->codec->Start();
    c->peer = peer;
    c->decideByUs = PcNowUs() + kDecideUs;
    caller_ = std::move(c);
    SendOut(*caller_);
    Notify();
  }
}

void TcpLine::ReadCaller(short revents) {
  Conn& c = *caller_;
  TakeStaged();  // before the negotiation's replies
  uint8_t buf[4096];
  while (!c.gone && c.in.size() - c.inOff < kPhoneLineMaxWaiting) {
    // Decoding never makes more bytes than it takes: what waits stays
    // within its bound.
    size_t room = std::min(sizeof buf, kPhoneLineMaxWaiting - (c.in.size() - c.inOff));
    ssize_t n = recv(c.fd, buf, room, 0);
    if (n > 0) {
      size_t before = c.in.size();
      c.codec->Decode(buf, size_t(n), c.in);
      // Before the answer the caller's keys go nowhere.
      if (!c.answered) {
        c.in.resize(before);
      } else {
        c.decoder.DecodeTail(c.in, before);
      }
      if (!c.decided && c.codec->NegotiationDone()) Decide(c);
      if (c.in.size() > before) Notify();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    CallerGone(c, n < 0);
  }
  // His end is closed behind bytes the line has no room for: he is gone,
  // and they need not be read to know it.
  if (!c.gone && (revents & (POLLRDHUP | POLLHUP | POLLERR))) CallerGone(c, revents & POLLERR);
  // Negotiation replies produced while decoding.
  if (c.outOff < c.out.size()) SendOut(c);
  // A caller gone before he was answered leaves the line free at once.
  if (c.gone && !c.answered) StartClosing(std::move(caller_), 0);
  UpdateSendWindow();
}

void TcpLine::SendOut(Conn& c) {
  if (&c == caller_.get()) TakeStaged();
  if (!c.broken && !SendPending(c.fd, c.out.data(), c.out.size(), c.outOff)) {
    c.broken = true;
    if (&c == caller_.get() && !c.gone) {
      DropInput(c);
      // Not from inside a PhoneLine call: the listener hears of it from
      // the line's timed work.
      notifyPending_ = true;
    }
  }
  if (c.broken) {
    c.out.clear();
    c.outOff = 0;
  } else {
    DropSent(c.out, c.outOff, kOutSendAt);
  }
  UpdateSendWindow();
}

// Room for what WriteByte would encode into a buffer that stays short of
// sending (and so of backing up).
void TcpLine::UpdateSendWindow() {
  Conn* c = caller_.get();
  if (!c || c->broken) {
    stage_.Shut();
    return;
  }
  stage_.TakeInto(c->out);
  const size_t waiting = c->out.size() - c->outOff;
  stage_.Open(waiting + 1 < kOutSendAt ? kOutSendAt - 1 - waiting : 0, SendCodes(c->charset));
}

void TcpLine::StartClosing(std::unique_ptr<Conn> c, int64_t graceUs) {
  c->codec.reset();  // no more encoding; the buffer stays
  c->in.clear();
  c->inOff = 0;
  c->deadlineUs = PcNowUs() + graceUs;
  if (c->broken || graceUs == 0) {
    CloseNow(*c);
    return;
  }
  if (closing_.size() >= kMaxClosing) {
    DrainUntilClosed(closing_.front()->fd);  // its busy text is not reset away
    CloseNow(*closing_.front());
    closing_.erase(closing_.begin());
  }
  closing_.push_back(std::move(c));
  ServiceClosing(*closing_.back(), 0);
}

// Last bytes out, then FIN, then wait for the peer's FIN while discarding
// what it still sends.
void TcpLine::ServiceClosing(Conn& c, short revents) {
  (void)revents;
  SendOut(c);
  if (c.broken) {
    CloseNow(c);
    return;
  }
  if (c.outOff < c.out.size()) return;
  if (FinishAfterSent(c.fd, c.shutDown)) CloseNow(c);
}

void TcpLine::CloseNow(Conn& c) { CloseSocket(c.fd); }

// What he sent and the modem has not read goes with him, as a modem's
// buffer goes with the carrier.
void TcpLine::DropInput(Conn& c) {
  c.gone = true;
  c.in.clear();
  c.in.shrink_to_fit();
  c.inOff = 0;
}

void TcpLine::CallerGone(Conn& c, bool broken) {
  DropInput(c);
  if (broken) c.broken = true;
  Notify();
}

void TcpLine::Notify() {
  if (listener_) listener_->LineChanged();
}

void TcpLine::CollectFds(std::vector<pollfd>& fds) {
  listenSocket_.CollectFds(fds);
  if (caller_) {
    Conn& c = *caller_;
    UpdateSendWindow();
    c.pollIndex = SIZE_MAX;
    short events = 0;
    // His hang-up is heard even while no more of his bytes are taken.
    if (!c.gone) events |= POLLRDHUP;
    if (!c.gone && c.in.size() - c.inOff < kPhoneLineMaxWaiting) events |= POLLIN;
    if (!c.broken && c.outOff < c.out.size()) events |= POLLOUT;
    if (events) {
      c.pollIndex = fds.size();
      fds.push_back(pollfd{c.fd, events, 0});
    }
  }
  for (auto& c : closing_) {
    c->pollIndex = fds.size();
    fds.push_back(pollfd{c->fd, short(c->outOff < c->out.size() ? POLLOUT : POLLIN), 0});
  }
}

void TcpLine::HandleFds(const std::vector<pollfd>& fds) {
  short revents = 0;
  for (auto& c : closing_) {
    if (PollReady(fds, c->pollIndex, c->fd, revents)) ServiceClosing(*c, revents);
  }
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(), [](const auto& c) { return c->fd < 0; }),
                 closing_.end());
  if (caller_ && PollReady(fds, caller_->pollIndex, caller_->fd, revents)) {
    if (revents & POLLOUT) SendOut(*caller_);
    if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) ReadCaller(revents);
  }
  if (listenSocket_.Ready(fds)) Accept();
}

int64_t TcpLine::NextEventUs() const {
  if (notifyPending_) return 0;
  int64_t t = kPcNever;
  for (auto& c : closing_) t = std::min(t, c->deadlineUs);
  t = std::min(t, listenSocket_.NextEventUs());
  if (caller_) t = std::min(t, caller_->decideByUs);
  return std::min(t, busyLog_.NextEventUs());
}

void TcpLine::Advance(int64_t nowUs) {
  if (notifyPending_) {
    notifyPending_ = false;
    Notify();
  }
  listenSocket_.Advance(nowUs);
  busyLog_.Advance(nowUs);
  if (caller_ && !caller_->decided && caller_->decideByUs <= nowUs) Decide(*caller_);
  for (auto& c : closing_) {
    if (c->deadlineUs <= nowUs) {
      // Out of time: take what the peer still sent, so the close is a FIN.
      DrainUntilClosed(c->fd);
      CloseNow(*c);
    }
  }
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(), [](const auto& c) { return c->fd < 0; }),
                 closing_.end());
}

void TcpLine::Flush() {
  if (!caller_) return;
  TakeStaged();
  if (caller_->outOff < caller_->out.size()) SendOut(*caller_);
}
