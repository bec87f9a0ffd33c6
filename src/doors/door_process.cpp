// Door process: waited for through a pidfd (or a 20 ms look on kernels
// without one), stopped by signals when its run's limits are reached.
#include "doors/door_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "doors/door_join.h"
#include "doors/door_run.h"
#include "runtime/exitproc.h"

namespace {

// The door running now, for the board's end during the run.
pid_t liveDoor = 0;
// Chooses the target of the exit signal: true makes StopDoorAtExit signal the door's whole process
// group rather than the door alone.
bool liveDoorGroup = false;
std::string liveFolder;

ExitProcType savedExitProc = nullptr;

// On the exit-procedure chain while a door runs: every end of the board
// (Halt, a stop signal) passes here.
void StopDoorAtExit() {
  // Unhooks itself first, so that the exit goes on with the procedure installed before this one.
  ExitProc = savedExitProc;
  // A negative pid addresses a process group. The test for a positive liveDoor matters: kill with
  // 0 would signal the board's own group.
  if (liveDoor > 0) kill(liveDoorGroup ? -liveDoor : liveDoor, SIGTERM);
  if (!liveFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(liveFolder, ec);
  }
}

}  // namespace

void SetDoorFolderToRemoveAtExit(const std::string& path) { liveFolder = path; }

DoorProcess::DoorProcess(pid_t pid, bool ownGroup) : pid_(pid), ownGroup_(ownGroup) {
  // On a kernel without the call this is -1, which switches NextEventUs to the timed look.
  pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
  PcAddDevice(this);
  savedExitProc = ExitProc;
  ExitProc = StopDoorAtExit;
  liveDoor = pid;
  liveDoorGroup = ownGroup;
}

DoorProcess::~DoorProcess() {
  liveDoor = 0;
  // Unhooks only while still on top of the chain; liveDoor is 0 by now, so a later call signals
  // nothing.
  if (ExitProc == StopDoorAtExit) ExitProc = savedExitProc;
  PcRemoveDevice(this);
  if (!ended_) {
    // Never leave a door behind: the run is over.
    Signal(SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd_ >= 0) close(pidfd_);
}

bool DoorProcess::Ended() {
  if (!ended_) Check();
  return ended_;
}

void DoorProcess::Signal(int sig) {
  // The group may not exist yet when the child has not reached its setsid; the signal then goes to
  // the process alone.
  if (ownGroup_ && kill(-pid_, sig) == 0) return;
  kill(pid_, sig);
}

void DoorProcess::Stop(int64_t killGraceUs) {
  // WaitForDoor calls this on every pass once a limit is reached. Only the first call counts,
  // otherwise the kill time would keep moving away.
  if (ended_ || stopAtUs_ >= 0) return;
  stopAtUs_ = PcNowUs();
  killAtUs_ = stopAtUs_ + killGraceUs;
  Signal(SIGTERM);
}

void DoorProcess::Check() {
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for, which counts as ended too; 0 means it
  // still runs.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    ended_ = true;
    PcActivity();
  }
}

int64_t DoorProcess::NextEventUs() const {
  if (ended_) return kPcNever;
  return std::min(killAtUs_, pidfd_ >= 0 ? kPcNever : nextCheckUs_);
}

void DoorProcess::Advance(int64_t nowUs) {
  nextCheckUs_ = nowUs + 20000;
  Check();
  if (!ended_ && nowUs >= killAtUs_) {
    // Cleared so that SIGKILL goes out once and NextEventUs does not keep reporting a time already
    // past.
    killAtUs_ = kPcNever;
    Signal(SIGKILL);
  }
}

void DoorProcess::CollectFds(std::vector<pollfd>& fds) {
  // SIZE_MAX is below no vector size, so HandleFds does nothing for a pass in which no descriptor
  // was added.
  index_ = SIZE_MAX;
  if (pidfd_ < 0 || ended_) return;
  index_ = fds.size();
  fds.push_back(pollfd{pidfd_, POLLIN, 0});
}

void DoorProcess::HandleFds(const std::vector<pollfd>& fds) {
  if (index_ < fds.size() && fds[index_].fd == pidfd_ && fds[index_].revents) Check();
}

void RunWhileChildRuns(int fd, int64_t realStepUs) {
  if (PcClockIsVirtual()) {
    // With fd -1 poll ignores the entry and simply waits its 5 ms, about as long as the virtual
    // step that follows.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5);
    PcRunUntil(PcNowUs() + 5000, false);
  } else {
    PcRunUntil(PcNowUs() + realStepUs, true);
  }
}

void WaitForDoor(DoorProcess& process, const DoorRun& run, DoorJoin* join, const DoorWaitHooks& hooks) {
  const int64_t endAt = PcNowUs() + run.runLimitUs;
  int64_t hungUpAt = -1;
  while (!process.Ended()) {
    RunWhileChildRuns(hooks.wakeFd ? hooks.wakeFd() : -1, 100000);
    if (hooks.step) hooks.step();
    if (!join) continue;
    const int64_t now = PcNowUs();
    if (hungUpAt < 0 && join->LineDropped()) {
      hungUpAt = now;
      if (hooks.callerGone) hooks.callerGone();
    }
    // With a grace of 30 s and a kill grace of 5 s, a hang-up seen at 100 s brings SIGTERM at
    // about 130 s and SIGKILL at about 135 s.
    if ((hungUpAt >= 0 && now - hungUpAt >= run.limits.hangUpGraceUs) || now >= endAt)
      process.Stop(run.limits.killGraceUs);
  }
}
