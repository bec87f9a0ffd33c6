// A door run's leftover processes: found through /proc by parentage from the
// board's new children, ended by signals, reaped one by one (never a wait for
// any child, which would take another's status).
#include "doors/door_leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "doors/door_process.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"

namespace {

struct Proc {
  pid_t pid;
  pid_t ppid;
  bool zombie;
};

// Every process the system shows at one moment. A door run's start and end
// each take one, so it is kept in fixed room (touched only as far as it is
// filled) and /proc is read without the C library's buffers: a door run
// costs no heap memory for it on any ordinary system.
class ProcessTable {
 public:
  void Read();
  size_t Count() const { return count_ + more_.size(); }
  const Proc& At(size_t i) const { return i < count_ ? fixed_[i] : more_[i - count_]; }
  const Proc* Find(pid_t pid) const {
    for (size_t i = 0; i < Count(); ++i)
      if (At(i).pid == pid) return &At(i);
    return nullptr;
  }

 private:
  void Add(const Proc& p) {
    if (count_ < kFixed) {
      fixed_[count_++] = p;
    } else {
      more_.push_back(p);
    }
  }
  static constexpr size_t kFixed = 32768;
  Proc fixed_[kFixed];
  size_t count_ = 0;
  std::vector<Proc> more_;
};

// "pid (name) state ppid ..." of one process; false when it has gone.
bool ReadStat(long pid, Proc& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended meanwhile
  char buf[512];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The name may hold blanks and parentheses.
  const char* nameEnd = std::strrchr(buf, ')');
  char state = 0;
  long ppid = 0;
  if (!nameEnd || std::sscanf(nameEnd + 1, " %c %ld", &state, &ppid) != 2) return false;
  out = Proc{pid_t(pid), pid_t(ppid), state == 'Z'};
  return true;
}

void ProcessTable::Read() {
  count_ = 0;
  more_.clear();
  const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[8192];
  long n;
  while ((n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      Proc p;
      if (pid > 0 && *end == '\0' && ReadStat(pid, p)) Add(p);
    }
  }
  close(dir);
}

ProcessTable table;

ProcessTable& Processes() {
  table.Read();
  return table;
}

std::vector<pid_t> ChildrenOf(pid_t parent, const ProcessTable& all) {
  std::vector<pid_t> children;
  for (size_t i = 0; i < all.Count(); ++i)
    if (all.At(i).ppid == parent) children.push_back(all.At(i).pid);
  return children;
}

// The run's processes still alive: the board's children that are not in
// before, and everything under them. The run's zombies among the board's
// children are reaped on the way.
std::vector<pid_t> RunProcesses(const std::set<pid_t>& before) {
  const ProcessTable& all = Processes();
  std::vector<pid_t> live, todo;
  for (pid_t child : ChildrenOf(getpid(), all)) {
    if (before.count(child)) continue;
    if (all.Find(child)->zombie) {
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
      if (!all.Find(c)->zombie) todo.push_back(c);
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
