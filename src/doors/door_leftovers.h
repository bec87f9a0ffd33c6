// What a door leaves running when its own process has ended: a child it
// put in the background, one that ignores SIGHUP and SIGTERM, one that left
// the door's process group or session (setsid). The board is the subreaper
// of its doors (PR_SET_CHILD_SUBREAPER): a process whose parent ends is
// handed to the board rather than to init, so everything a door started
// stays under the board, and a run's end takes it all down.
//
// The board's own children from before the run (none in the board; a test's
// helpers) are never touched: only processes that became its children after
// the run began, and what runs under them, are the door's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>

class DoorLeftovers {
 public:
  // Just before the door starts: makes the board the subreaper, notes its
  // children of now, and sends every process of the run SIGTERM when the
  // board ends during it.
  DoorLeftovers();
  ~DoorLeftovers();
  DoorLeftovers(const DoorLeftovers&) = delete;
  DoorLeftovers& operator=(const DoorLeftovers&) = delete;

  // Once the door's own process has been reaped: SIGTERM (and SIGCONT, for
  // a stopped one) to every process of the run still there, SIGKILL to
  // what is left graceUs later, and each reaped. The machine runs
  // meanwhile. How many processes were ended.
  int EndAll(int64_t graceUs);

 private:
  std::set<pid_t> before_;
};
