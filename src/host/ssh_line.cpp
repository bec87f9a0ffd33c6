// The SSH telephone line: listener, handshakes, the caller's call, busy
// callers and closing.
#include "host/ssh_line.h"

#include <algorithm>
#include <cstring>

#include "pc/console.h"
#include "runtime/call_log.h"

namespace {

// Output is sent as soon as this much is waiting, else on Flush.
constexpr size_t kOutSendAt = 65536;
// Output beyond this is not taken: the caller is not reading.
constexpr size_t kOutBackedUp = 256 * 1024;
constexpr size_t kOutMax = 4 * 1024 * 1024;
// A closing connection gets this long to take its last bytes and close.
constexpr int64_t kCloseGraceUs = 5000000;
constexpr size_t kMaxClosing = 32;

// "127.0.0.1 port 40312" -> "127.0.0.1"
std::string AddressOf(const std::string& peer) { return peer.substr(0, peer.rfind(" port ")); }

}  // namespace

SshLine::SshLine() : busyLog_("ssh") {}

SshLine::~SshLine() = default;

bool SshLine::Start(const std::string& hostPort, const std::string& keyPath, std::string& error) {
  SshHostKey::Problem problem;
  const SshHostKey::Result r = hostKey_.Open(keyPath, true, problem);
  if (r == SshHostKey::Result::Refused) {
    error = problem.Text();
    return false;
  }
  if (!server_.Start(hostKey_, error)) return false;
  if (!listenSocket_.Listen(hostPort, error)) return false;
  LogEvent(std::string(r == SshHostKey::Result::Made ? "SSH host key made, " : "SSH host key ") +
           hostKey_.Fingerprint() + ": ssh on " + hostPort);
  announce_ = true;
  return true;
}

// ---- The call, as the modem sees it --------------------------------------

PhoneCaller SshLine::Caller() const {
  PhoneCaller who;
  if (!caller_) return who;
  who.line = "ssh";
  who.peer = caller_->peer;
  who.terminalType = caller_->session->Term();
  who.charset = LineCharsetName(caller_->charset);
  who.charsetForced = charsetChoice_ != CharsetChoice::Auto;
  return who;
}

void SshLine::Answer() {
  if (!caller_) return;
  caller_->answered = true;
  caller_->in.clear();
  caller_->inOff = 0;
}

void SshLine::HangUp() {
  if (!caller_) return;
  TakeStaged();
  std::unique_ptr<Conn> c = std::move(caller_);
  readPending_ = false;
  StartClosing(std::move(c), kCloseGraceUs);
  UpdateSendWindow();
}

size_t SshLine::Readable() const { return caller_ ? caller_->in.size() - caller_->inOff : 0; }

size_t SshLine::Read(uint8_t* buf, size_t max) {
  if (!caller_) return 0;
  Call& c = *caller_;
  const size_t waiting = c.in.size() - c.inOff;
  const size_t n = std::min(max, waiting);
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
  // The channel kept what did not fit; it is fetched from the timed work.
  if (n && waiting >= kPhoneLineMaxWaiting) readPending_ = true;
  return n;
}

void SshLine::Write(const uint8_t* data, size_t n) {
  if (!caller_) return;
  Call& c = *caller_;
  TakeStaged();
  if (c.out.size() - c.outOff >= kOutMax) return;
  if (c.charset == LineCharset::Utf8) {
    LineEncode(LineCharset::Utf8, data, n, c.out);
  } else {
    c.out.append(reinterpret_cast<const char*>(data), n);
  }
  if (c.out.size() - c.outOff >= kOutSendAt) SendOut(c);
  UpdateSendWindow();
}

bool SshLine::WriteBackedUp() const { return caller_ && caller_->out.size() - caller_->outOff >= kOutBackedUp; }

bool SshLine::WriteByte(uint8_t b) {
  if (stage_.Store(b)) return false;
  Call* c = caller_.get();
  if (!c) return false;
  TakeStaged();
  static_assert(kOutSendAt < kOutBackedUp && kOutSendAt < kOutMax);
  if (c->out.size() - c->outOff + 1 < kOutSendAt && (b < 0x80 || c->charset == LineCharset::Cp437)) {
    c->out.push_back(char(b));
    if (!stage_.Follow(1)) UpdateSendWindow();
    return false;
  }
  return WriteEncoded(c, b);
}

bool SshLine::WriteEncoded(Call* c, uint8_t b) {
  if (c->out.size() - c->outOff < kOutMax) {
    const size_t before = c->out.size();
    if (c->charset == LineCharset::Utf8) {
      LineEncodeUtf8Byte(b, c->out);
    } else {
      c->out.push_back(char(b));
    }
    if (c->out.size() - c->outOff >= kOutSendAt) {
      SendOut(*c);
    } else if (!stage_.Follow(c->out.size() - before)) {
      UpdateSendWindow();
    }
  }
  return c->out.size() - c->outOff >= kOutBackedUp;
}

void SshLine::UpdateSendWindow() {
  Call* c = caller_.get();
  if (!c) {
    stage_.Shut();
    return;
  }
  stage_.TakeInto(c->out);
  const size_t waiting = c->out.size() - c->outOff;
  stage_.Open(waiting + 1 < kOutSendAt ? kOutSendAt - 1 - waiting : 0, SendCodes(c->charset, false));
}

// ---- Connections ------------------------------------------------------------

void SshLine::Accept() {
  for (;;) {
    std::string peer;
    const int fd = listenSocket_.Accept(peer);
    if (fd < 0) return;
    SetCallSocketOptions(fd);
    auto c = std::make_unique<Conn>();
    c->peer = peer;
    c->address = AddressOf(peer);
    c->deadlineUs = PcNowUs() + kSshHandshakeUs;
    // The oldest handshake from the same address gives way first, then the
    // oldest of all: one address cannot keep the others out, and a flood
    // from many only pushes out what has waited longest.
    size_t fromAddress = 0;
    auto oldestThere = handshakes_.end();
    Drop(handshakes_);
    for (auto it = handshakes_.begin(); it != handshakes_.end(); ++it) {
      if ((*it)->address != c->address) continue;
      if (fromAddress++ == 0) oldestThere = it;
    }
    if (fromAddress >= kSshMaxHandshakesPerAddress) {
      handshakes_.erase(oldestThere);
    } else if (handshakes_.size() >= kSshMaxHandshakes) {
      handshakes_.erase(handshakes_.begin());
    }
    c->session = std::make_unique<SshSession>(server_, fd);
    handshakes_.push_back(std::move(c));
    ServiceHandshake(handshakes_.back());
  }
  Drop(handshakes_);
}

// A handshake that has come to its shell becomes the call or is told busy;
// one that failed goes (the slot is nullptr afterwards in either case).
void SshLine::ServiceHandshake(std::unique_ptr<Conn>& c) {
  SshSession& s = *c->session;
  if (s.Gone()) {
    c.reset();
    return;
  }
  if (!s.ShellStarted()) return;
  if (caller_ || (seizure_ && seizure_->HeldByOther(this))) {
    c->out = kLineBusyText;
    busyLog_.TurnedAway(PcNowUs(), c->peer);
    StartClosing(std::move(c), kCloseGraceUs);
    return;
  }
  StartCall(std::move(c));
}

void SshLine::StartCall(std::unique_ptr<Conn> c) {
  auto call = std::make_unique<Call>();
  static_cast<Conn&>(*call) = std::move(*c);
  call->deadlineUs = kPcNever;
  switch (charsetChoice_) {
    case CharsetChoice::Cp437:
      call->charset = LineCharset::Cp437;
      break;
    case CharsetChoice::Utf8:
      call->charset = LineCharset::Utf8;
      break;
    case CharsetChoice::Auto:
      call->charset = TerminalKindOf(call->session->Term()) == TerminalKind::Cp437 ? LineCharset::Cp437
                                                                                    : LineCharset::Utf8;
      break;
  }
  call->decoder.SetCharset(call->charset);
  const std::string& term = call->session->Term();
  LogEvent("incoming call: ssh from " + call->peer);
  LogEvent("terminal " + (term.empty() ? std::string("not given") : term) + ", character set " +
           LineCharsetName(call->charset) + (charsetChoice_ == CharsetChoice::Auto ? "" : " (set by --charset)") +
           ": ssh from " + call->peer);
  caller_ = std::move(call);
  UpdateSendWindow();
  Notify();
}

void SshLine::ServiceCaller() {
  Call& c = *caller_;
  c.session->Pump();
  ReadCaller();
  if (caller_ && !caller_->gone) SendOut(*caller_);
}

void SshLine::ReadCaller() {
  Call& c = *caller_;
  uint8_t buf[4096];
  while (!c.gone) {
    const size_t waiting = c.in.size() - c.inOff;
    if (waiting >= kPhoneLineMaxWaiting) break;
    const size_t n = c.session->Receive(buf, std::min(sizeof buf, kPhoneLineMaxWaiting - waiting));
    if (!n) break;
    // Before the answer the caller's keys go nowhere.
    if (!c.answered) continue;
    const size_t before = c.in.size();
    c.in.append(reinterpret_cast<const char*>(buf), n);
    c.decoder.DecodeTail(c.in, before);
    if (c.in.size() > before) Notify();
  }
  if (c.gone || !c.session->Gone()) return;
  // His hang-up: what he sent and the board has not taken goes with him.
  c.gone = true;
  c.in.clear();
  c.inOff = 0;
  readPending_ = false;
  // One who hangs up before he is answered leaves the line at once.
  if (!c.answered) {
    StartClosing(std::move(caller_), 0);
    UpdateSendWindow();
  }
  Notify();
}

void SshLine::SendOut(Conn& c) {
  if (&c == caller_.get()) TakeStaged();
  while (c.outOff < c.out.size()) {
    const size_t n = c.session->Send(c.out.data() + c.outOff, c.out.size() - c.outOff);
    if (!n) break;
    c.outOff += n;
  }
  DropSent(c.out, c.outOff, kOutSendAt);
  if (&c != caller_.get()) return;
  // Found broken while sending, maybe inside a call of the modem's: the
  // modem hears of it from the timed work.
  if (c.session->Gone() && !caller_->gone) readPending_ = true;
  UpdateSendWindow();
}

void SshLine::StartClosing(std::unique_ptr<Conn> c, int64_t graceUs) {
  if (graceUs == 0) return;  // the session says goodbye as it goes
  c->deadlineUs = PcNowUs() + graceUs;
  if (closing_.size() >= kMaxClosing) closing_.erase(closing_.begin());
  closing_.push_back(std::move(c));
  ServiceClosing(*closing_.back());
}

// Last bytes out, then our end of the channel, then wait for the peer's.
void SshLine::ServiceClosing(Conn& c) {
  SshSession& s = *c.session;
  s.Pump();
  SendOut(c);
  if (c.outOff >= c.out.size()) s.Finish();
  if (s.Finished()) c.session.reset();
}

void SshLine::Drop(std::vector<std::unique_ptr<Conn>>& list) {
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& c) { return !c || !c->session; }), list.end());
}

void SshLine::Notify() {
  if (listener_) listener_->LineChanged();
}

// ---- The machine's loop -----------------------------------------------------

void SshLine::Collect(Conn& c, std::vector<pollfd>& fds) {
  c.pollIndex = SIZE_MAX;
  const short events = c.session ? c.session->PollEvents() : 0;
  if (!events) return;
  c.pollIndex = fds.size();
  fds.push_back(pollfd{c.session->Fd(), events, 0});
}

void SshLine::CollectFds(std::vector<pollfd>& fds) {
  listenSocket_.CollectFds(fds);
  for (auto& c : handshakes_) Collect(*c, fds);
  if (caller_) {
    UpdateSendWindow();
    Collect(*caller_, fds);
  }
  for (auto& c : closing_) Collect(*c, fds);
}

void SshLine::HandleFds(const std::vector<pollfd>& fds) {
  short revents = 0;
  for (auto& c : closing_) {
    if (c->session && PollReady(fds, c->pollIndex, c->session->Fd(), revents)) ServiceClosing(*c);
  }
  Drop(closing_);
  if (caller_ && PollReady(fds, caller_->pollIndex, caller_->session->Fd(), revents)) ServiceCaller();
  // A handshake may become the call (or be told busy) here: newest last, so
  // of two that reach their shell together the older one rings.
  for (size_t i = 0; i < handshakes_.size(); ++i) {
    auto& c = handshakes_[i];
    if (!c || !PollReady(fds, c->pollIndex, c->session->Fd(), revents)) continue;
    c->session->Pump();
    ServiceHandshake(c);
  }
  Drop(handshakes_);
  if (listenSocket_.Ready(fds)) Accept();
}

int64_t SshLine::NextEventUs() const {
  if (readPending_ || announce_) return 0;
  int64_t t = std::min(listenSocket_.NextEventUs(), busyLog_.NextEventUs());
  for (auto& c : handshakes_) t = std::min(t, c->deadlineUs);
  for (auto& c : closing_) t = std::min(t, c->deadlineUs);
  return t;
}

void SshLine::Advance(int64_t nowUs) {
  if (announce_) {
    announce_ = false;
    ConWriteLn("\xfe SSH host key " + hostKey_.Fingerprint());
  }
  if (readPending_ && caller_) {
    readPending_ = false;
    ReadCaller();
  }
  listenSocket_.Advance(nowUs);
  busyLog_.Advance(nowUs);
  for (auto& c : handshakes_) {
    if (c->deadlineUs <= nowUs) c.reset();
  }
  Drop(handshakes_);
  for (auto& c : closing_) {
    if (c->deadlineUs <= nowUs) c->session.reset();
  }
  Drop(closing_);
}

void SshLine::Flush() {
  if (!caller_) return;
  TakeStaged();
  if (caller_->outOff < caller_->out.size()) SendOut(*caller_);
}
