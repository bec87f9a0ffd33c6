// A door run's leftover processes: found through /proc by parentage from the
// board's new children, ended by signals, reaped one by one (never a wait for
// any child, which would take another's status).
#include "doors/door_leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "doors/door_process.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"

namespace {

struct Proc {
  pid_t ppid;
  bool zombie;
};

// Every process the system shows now, by its number.
std::map<pid_t, Proc> Processes() {
  std::map<pid_t, Proc> all;
  DIR* d = opendir("/proc");
  if (!d) return all;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) continue;  // ended meanwhile
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    long ppid = 0;
    if (!close || std::sscanf(close + 1, " %c %ld", &state, &ppid) != 2) continue;
    all[pid_t(pid)] = Proc{pid_t(ppid), state == 'Z'};
  }
  closedir(d);
  return all;
}

std::vector<pid_t> ChildrenOf(pid_t parent, const std::map<pid_t, Proc>& all) {
  std::vector<pid_t> children;
  for (const auto& [pid, p] : all)
    if (p.ppid == parent) children.push_back(pid);
  return children;
}

// The run's processes still alive: the board's children that are not in
// before, and everything under them. The run's zombies among the board's
// children are reaped on the way.
std::vector<pid_t> RunProcesses(const std::set<pid_t>& before) {
  const std::map<pid_t, Proc> all = Processes();
  std::vector<pid_t> live, todo;
  for (pid_t child : ChildrenOf(getpid(), all)) {
    if (before.count(child)) continue;
    if (all.at(child).zombie) {
      int status;
      waitpid(child, &status, WNOHANG);
      continue;
    }
    todo.push_back(child);
  }
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    live.push_back(p);
    for (pid_t c : ChildrenOf(p, all))
      if (!all.at(c).zombie) todo.push_back(c);
  }
  return live;
}

const std::set<pid_t>* liveBefore = nullptr;  // the run now, for the board's end during it
ExitProcType savedExitProc = nullptr;

void TermRunAtExit() {
  ExitProc = savedExitProc;
  if (!liveBefore) return;
  for (pid_t p : RunProcesses(*liveBefore)) kill(p, SIGTERM);
}

}  // namespace

DoorLeftovers::DoorLeftovers() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (pid_t child : ChildrenOf(getpid(), Processes())) before_.insert(child);
  liveBefore = &before_;
  savedExitProc = ExitProc;
  ExitProc = TermRunAtExit;
}

DoorLeftovers::~DoorLeftovers() {
  if (liveBefore == &before_) liveBefore = nullptr;
  if (ExitProc == TermRunAtExit) ExitProc = savedExitProc;
}

int DoorLeftovers::EndAll(int64_t graceUs) {
  std::set<pid_t> ended;
  const int64_t killAt = PcNowUs() + graceUs;
  // A process in the uninterruptible sleep of a dead disk cannot end even
  // when killed: the run gives up on it rather than keep the line.
  const int64_t giveUpAt = killAt + 5LL * 1000000;
  for (;;) {
    const std::vector<pid_t> live = RunProcesses(before_);
    if (live.empty() || PcNowUs() >= giveUpAt) break;
    const bool killing = PcNowUs() >= killAt;
    for (pid_t p : live) {
      // Each is asked once; one started meanwhile is asked too.
      if (ended.insert(p).second || killing) {
        kill(p, killing ? SIGKILL : SIGTERM);
        if (!killing) kill(p, SIGCONT);
      }
    }
    RunWhileChildRuns(-1, 20000);
  }
  return int(ended.size());
}
