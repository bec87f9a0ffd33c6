// A door's process, waited for while the machine goes on, and ended when a
// limit of its run is reached: SIGTERM first, SIGKILL a grace time later.
// Signals go to the process group when the child leads its own (a door on
// the caller's line, DOSBox), so that what it started goes with it. A
// board that ends while a door runs (a SIGTERM from the service manager)
// asks the door to stop on its exit-procedure chain: the door leads its own
// session, and would stay behind otherwise.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

struct DoorRun;
class DoorJoin;

class DoorProcess : public PcDevice {
 public:
  DoorProcess(pid_t pid, bool ownGroup);
  ~DoorProcess() override;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The process has ended (and is reaped).
  bool Ended();
  // Ask it to stop now; killed killGraceUs later if it has not ended.
  void Stop(int64_t killGraceUs);
  bool Stopping() const { return stopAtUs_ >= 0; }

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;
  void CollectFds(std::vector<pollfd>& fds) override;
  void HandleFds(const std::vector<pollfd>& fds) override;

 private:
  void Check();
  void Signal(int sig);
  pid_t pid_;
  bool ownGroup_;
  int pidfd_ = -1;
  size_t index_ = SIZE_MAX;
  bool ended_ = false;
  int64_t nextCheckUs_ = 0;
  int64_t stopAtUs_ = -1;
  int64_t killAtUs_ = kPcNever;
};

// A folder of the running door's to remove when the board ends during the
// run ("" for none).
void SetDoorFolderToRemoveAtExit(const std::string& path);

// What a runner adds to the wait for its door.
struct DoorWaitHooks {
  // Where the door's output shows up: on the virtual clock the machine's
  // time moves in small steps, each waiting in real time for this
  // descriptor (or 5 ms), so that it never races ahead of the real child.
  std::function<int()> wakeFd;
  // Once, when the call is over while the door runs: hang up its side.
  std::function<void()> callerGone;
  // Every pass.
  std::function<void()> step;
};

// Runs the machine until the process ends. On the caller's line (join set)
// the run's limits apply: its time limit, and the grace after the caller
// hung up.
void WaitForDoor(DoorProcess& process, const DoorRun& run, DoorJoin* join, const DoorWaitHooks& hooks);
// One step of the machine while a child runs (see DoorWaitHooks::wakeFd);
// realStepUs bounds the step on the real clock.
void RunWhileChildRuns(int fd, int64_t realStepUs);
