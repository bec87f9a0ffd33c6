// Door join: the caller's line (the modem's data path) joined to a door's
// descriptor in both directions for a door run: the pty master of a native
// door, the socket of a DOS door's emulated modem.
//
// The caller's bytes go to the descriptor as the door takes them; the door's
// go to the caller as fast as he takes them. Once the caller is gone the
// descriptor is left alone: the runner hangs the door's side up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

class DoorLine;

class DoorJoin : public PcDevice {
 public:
  // Takes the line and joins it to fd (made non-blocking) until destroyed.
  // With fd -1 the line is taken and the caller's bytes wait for Attach.
  DoorJoin(DoorLine* line, int fd);
  ~DoorJoin() override;
  DoorJoin(const DoorJoin&) = delete;
  DoorJoin& operator=(const DoorJoin&) = delete;

  // The call is over since the join (the caller hung up, or it was ended).
  bool LineDropped() const;
  // The descriptor reported its end (EOF; EIO when nobody has the pty open
  // any more) and all it gave has gone to the caller. Asked again, the
  // descriptor is read again: an end it reported once is confirmed at the
  // cost of one system call, and output that arrived after all is not left
  // behind.
  bool OutputEnded();
  // The door's side is about to be closed: leave the descriptor alone.
  void Detach();
  void Attach(int fd);
  // Every byte that goes from the door to the caller, as it goes.
  void SetOutputTap(std::function<void(const uint8_t*, size_t)> tap) { tap_ = std::move(tap); }

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;

 private:
  void Pump();
  bool Active() const;

  DoorLine* line_;
  int fd_;
  bool eof_ = false;
  std::string pending_;  // caller bytes read from the line, not yet taken by the door
  size_t index_ = SIZE_MAX;
  std::function<void(const uint8_t*, size_t)> tap_;
};
