// The SSH telephone line: handshakes until a shell, then the call.
#include "host/ssh_line.h"

#include <algorithm>

#include "pc/console.h"
#include "runtime/call_log.h"

SshLine::~SshLine() = default;

bool SshLine::Start(const std::string& hostPort, const std::string& keyPath, std::string& error,
                    std::string* whatToDo) {
  SshHostKey::Problem problem;
  const SshHostKey::Result r = hostKey_.Open(keyPath, true, problem);
  if (r == SshHostKey::Result::Refused) {
    error = problem.what;
    if (whatToDo) *whatToDo = problem.todo;
    return false;
  }
  if (!server_.Start(hostKey_, error) || !Listen(hostPort, error)) return false;
  LogEvent(r == SshHostKey::Result::Made ? "SSH host key made, " : "SSH host key ", hostKey_.Fingerprint(),
           ": ssh on ", hostPort);
  announce_ = true;
  return true;
}

SshSession& SshLine::CallSession() const { return static_cast<SshTransport&>(Call()->Transport()).Session(); }

// The channel holds bytes of the caller's that came while the line had no
// room for them, and there is room now.
bool SshLine::MoreToRead() const {
  return Call() && Call()->State() == ConnState::Open && KeyRoom() &&
         CallSession().MayHoldMore();
}

// ---- Handshakes ---------------------------------------------------------------

void SshLine::Accepted(int fd, std::string peer) {
  Handshake h;
  h.address = PeerAddress(peer);
  h.peer = std::move(peer);
  h.deadlineUs = PcNowUs() + kSshHandshakeUs;
  // The oldest handshake from the same address gives way first, then the
  // oldest of all: one address cannot keep the others out, and a flood
  // from many only pushes out what has waited longest.
  DropEmpty();
  auto sameAddress = [&](const Handshake& o) { return o.address == h.address; };
  const auto fromThere = size_t(std::count_if(handshakes_.begin(), handshakes_.end(), sameAddress));
  if (fromThere >= kSshMaxHandshakesPerAddress) {
    handshakes_.erase(std::find_if(handshakes_.begin(), handshakes_.end(), sameAddress));
  } else if (handshakes_.size() >= kSshMaxHandshakes) {
    handshakes_.erase(handshakes_.begin());
  }
  h.session = std::make_unique<SshSession>(server_, fd);
  handshakes_.push_back(std::move(h));
  Settle(handshakes_.back());
  DropEmpty();
}

void SshLine::Settle(Handshake& h) {
  SshSession& s = *h.session;
  if (s.Gone()) {
    h.session.reset();
    return;
  }
  if (!s.ShellStarted()) return;
  const std::string term = s.Term();
  auto c = std::make_unique<CallConnection>(std::make_unique<SshTransport>(std::move(h.session)), h.peer);
  if (Busy()) {
    TurnAway(std::move(c), kLineBusyText);
  } else {
    BeginCall(std::move(c), term);
  }
}

void SshLine::DropEmpty() {
  handshakes_.erase(
      std::remove_if(handshakes_.begin(), handshakes_.end(), [](const Handshake& h) { return !h.session; }),
      handshakes_.end());
}

void SshLine::CollectOwn(std::vector<pollfd>& fds) {
  for (Handshake& h : handshakes_) {
    h.pollIndex = SIZE_MAX;
    if (const short events = h.session->PollEvents()) {
      h.pollIndex = fds.size();
      fds.push_back(pollfd{h.session->Fd(), events, 0});
    }
  }
}

// Oldest first: of two that reach their shell together the older rings.
void SshLine::HandleOwn(const std::vector<pollfd>& fds) {
  short revents = 0;
  for (Handshake& h : handshakes_) {
    if (!PollReady(fds, h.pollIndex, h.session->Fd(), revents)) continue;
    h.session->Pump();
    Settle(h);
  }
  DropEmpty();
}

int64_t SshLine::OwnNextEventUs() const {
  if (announce_) return announceAtUs_;
  if (MoreToRead()) return 0;
  int64_t t = TcpLine::OwnNextEventUs();
  for (const Handshake& h : handshakes_) t = std::min(t, h.deadlineUs);
  return t;
}

void SshLine::AdvanceOwn(int64_t nowUs) {
  if (announce_) {
    // Not into the middle of a console line (a first start's question
    // waiting for its answer): looked at again a little later.
    if (WhereX() == 1) {
      announce_ = false;
      ConWriteLn("\xfe SSH host key " + hostKey_.Fingerprint());
    } else {
      announceAtUs_ = nowUs + kAnnounceRetryUs;
    }
  }
  if (MoreToRead()) TcpLine::CallReady(POLLIN);
  TcpLine::AdvanceOwn(nowUs);
  for (Handshake& h : handshakes_) {
    if (h.deadlineUs <= nowUs) h.session.reset();
  }
  DropEmpty();
}

// ---- The call -------------------------------------------------------------------

// The socket is watched for input always: window adjustments, his EOF and
// close come that way even while his keys are not taken.
short SshLine::CallEvents() {
  short events = TcpLine::CallEvents() & short(~(POLLOUT | POLLRDHUP));
  return short(events | CallSession().PollEvents());
}

// What the socket brought first; then the call's bytes both ways, his
// hang-up told as the socket's.
void SshLine::CallReady(short revents) {
  SshSession& s = CallSession();
  s.Pump();
  TcpLine::CallReady(short(POLLIN | POLLOUT | (s.Gone() ? POLLRDHUP : 0) | (revents & POLLERR)));
}
