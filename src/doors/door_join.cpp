// Door join: moves bytes between the caller's line and a door's descriptor.
#include "doors/door_join.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "modem/door_line.h"

namespace {
constexpr size_t kChunk = 4096;
}

DoorJoin::DoorJoin(DoorLine* line, int fd) : line_(line), fd_(-1) {
  line_->DoorTake();
  Attach(fd);
  PcAddDevice(this);
}

void DoorJoin::Attach(int fd) {
  fd_ = fd;
  eof_ = false;
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  PcActivity();
}

DoorJoin::~DoorJoin() {
  PcRemoveDevice(this);
  line_->DoorRelease();
}

bool DoorJoin::LineDropped() const { return line_->DoorLineDropped(); }

bool DoorJoin::Active() const { return fd_ >= 0 && !line_->DoorLineDropped(); }

bool DoorJoin::OutputEnded() {
  eof_ = false;
  Pump();
  return eof_;
}

void DoorJoin::Detach() {
  fd_ = -1;
  pending_.clear();
}

void DoorJoin::Pump() {
  if (!Active()) {
    pending_.clear();  // the caller is gone: his last bytes are lost with the call
    return;
  }
  // Caller to door.
  for (;;) {
    if (pending_.empty()) {
      size_t n = std::min(line_->DoorReadable(), kChunk);
      if (n == 0) break;
      pending_.resize(n);
      n = line_->DoorRead(reinterpret_cast<uint8_t*>(pending_.data()), n);
      pending_.resize(n);
      if (n == 0) break;
    }
    ssize_t w = write(fd_, pending_.data(), pending_.size());
    if (w > 0) {
      pending_.erase(0, size_t(w));
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) break;
    pending_.clear();  // the door's side is gone; its input with it
    break;
  }
  // Door to caller, as fast as the caller takes it.
  uint8_t buf[kChunk];
  while (!eof_ && !line_->DoorWriteBackedUp()) {
    ssize_t r = read(fd_, buf, sizeof buf);
    if (r > 0) {
      line_->DoorWrite(buf, size_t(r));
      if (tap_) tap_(buf, size_t(r));
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
    eof_ = true;  // EOF, or EIO: nobody has the door's terminal open any more
  }
}

int64_t DoorJoin::NextEventUs() const {
  // Caller bytes waiting with room for them on the door's side.
  if (Active() && pending_.empty() && line_->DoorReadable() > 0) return 0;
  return kPcNever;
}

void DoorJoin::Advance(int64_t nowUs) {
  (void)nowUs;
  Pump();
}

void DoorJoin::CollectFds(std::vector<pollfd>& fds) {
  index_ = SIZE_MAX;
  if (!Active() || eof_) return;
  short events = 0;
  if (!line_->DoorWriteBackedUp()) events |= POLLIN;
  if (!pending_.empty()) events |= POLLOUT;
  if (!events) return;
  index_ = fds.size();
  fds.push_back(pollfd{fd_, events, 0});
}

void DoorJoin::HandleFds(const std::vector<pollfd>& fds) {
  if (index_ >= fds.size() || fds[index_].fd != fd_ || !fds[index_].revents) return;
  Pump();
}
