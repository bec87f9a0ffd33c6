// The line layer's shared work: accepting, the caller slot, busy callers,
// closing connections and the deferred notice.
#include "host/line_source.h"

#include <algorithm>

namespace {

// Connections closing at once at most; beyond, the oldest is closed now
// (its busy text drained first, so it is not reset away).
constexpr size_t kMaxClosing = 32;

}  // namespace

LineSource::LineSource(std::string kind) : kind_(kind), busyLog_(std::move(kind)) {
  // The hang-up's Retire never grows the list.
  closing_.reserve(kMaxClosing);
}

LineSource::~LineSource() = default;

void LineSource::Notify() {
  if (listener_) listener_->LineChanged();
}

void LineSource::TurnAway(std::unique_ptr<CallConnection> c, std::string_view bytes) {
  c->out += bytes;
  busyLog_.TurnedAway(PcNowUs(), c->Peer());
  Retire(std::move(c), kConnCloseGraceUs);
}

void LineSource::TakeCall(std::unique_ptr<CallConnection> c) { call_ = std::move(c); }

std::unique_ptr<CallConnection> LineSource::ReleaseCall() {
  stage_.Shut();
  return std::move(call_);
}

void LineSource::Retire(std::unique_ptr<CallConnection> c, int64_t graceUs) {
  if (!c) return;
  if (graceUs == 0 || !c->CanSend()) {
    c->CloseNow();
    return;
  }
  if (closing_.size() >= kMaxClosing) {
    closing_.front()->CloseNow();
    closing_.erase(closing_.begin());
  }
  c->StartClosing(graceUs);
  if (!c->Closed()) closing_.push_back(std::move(c));
}

void LineSource::SweepClosing() {
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(), [](const auto& c) { return c->Closed(); }),
                 closing_.end());
}

void LineSource::Accept() {
  for (;;) {
    std::string peer;
    int fd = listenSocket_.Accept(peer);
    if (fd < 0) return;
    SetCallSocketOptions(fd);
    Accepted(fd, std::move(peer));
  }
}

void LineSource::CollectFds(std::vector<pollfd>& fds) {
  listenSocket_.CollectFds(fds);
  if (call_) call_->Collect(fds, CallEvents());
  for (auto& c : closing_) c->Collect(fds, c->Transport().ClosingEvents(c->AllSent()));
  CollectOwn(fds);
}

void LineSource::HandleFds(const std::vector<pollfd>& fds) {
  short revents = 0;
  for (auto& c : closing_)
    if (c->Ready(fds, revents)) c->ServiceClosing();
  SweepClosing();
  HandleOwn(fds);
  if (call_ && call_->Ready(fds, revents)) CallReady(revents);
  if (listenSocket_.Ready(fds)) Accept();
}

int64_t LineSource::NextEventUs() const {
  if (notifyPending_) return 0;
  int64_t t = std::min(listenSocket_.NextEventUs(), busyLog_.NextEventUs());
  for (auto& c : closing_) t = std::min(t, c->DeadlineUs());
  return std::min(t, OwnNextEventUs());
}

void LineSource::Advance(int64_t nowUs) {
  if (notifyPending_) {
    notifyPending_ = false;
    Notify();
  }
  listenSocket_.Advance(nowUs);
  busyLog_.Advance(nowUs);
  AdvanceOwn(nowUs);
  // Out of time: what the peer still sent is taken, so the close is a FIN.
  for (auto& c : closing_)
    if (c->DeadlineUs() <= nowUs) c->CloseNow();
  SweepClosing();
}
