// The board killed outright (SIGKILL) at a random moment while callers
// register, save messages and leave comments, then started again, many
// times over: the files stay readable and consistent, and nothing stored
// before a kill is lost. A torn last record is allowed: its file's record
// count rounds it away.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "control/records.h"
#include "fault/call_plan.h"
#include "fault/call_steps.h"
#include "fault/fault_util.h"
#include "messages/message_files.h"
#include "runtime/exitproc.h"
#include "support/board_harness.h"
#include "support/ready_board.h"

namespace {

// Record sizes of the record files above, 0 for text files. A torn last
// record (a kill inside a write) is no data: the record count rounds it away
// and the next write at the count replaces it.
const size_t kRecordSizes[] = {sizeof(UserRecord), sizeof(ConfigRecord), sizeof(MaintRecord), sizeof(MessageHeader), 0, 0};

// What a file held that must survive: every whole record, or every byte.
size_t HeldBytes(size_t file, const std::string& bytes) {
  size_t rec = kRecordSizes[file];
  return rec ? bytes.size() - bytes.size() % rec : bytes.size();
}

// Calls that store something in every one of them.
void PlanBusyCalls(ScriptedLine& line, uint32_t seed, int nameBase) {
  BoardModel model;
  CallPlanner plan(line, model, seed);
  plan.SetHangUpChance(0);
  plan.SetCompleteChance(1);
  plan.SetReturningChance(0);
  plan.NoDoor();
  plan.SetNameBase(nameBase);
  for (int i = 0; i < 4; ++i) {
    plan.PlanCall();
    plan.BetweenCalls([](const ModelSize&) {});
  }
  line.OnEnd([](bool) { throw PcHalted{0}; });
}

// When to kill: after a time, or right after the board's n-th write to a
// file of its folder (most kills then fall inside a save, between its
// writes).
struct KillPoint {
  std::chrono::microseconds delay{0};
  int afterWrites = 0;  // 0: by time
};

// Waits for the n-th write in dir, at most until the deadline.
void WaitForWrites(int inotifyFd, int n, std::chrono::steady_clock::time_point deadline) {
  char buf[4096];
  while (n > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{inotifyFd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return;
    ssize_t len = read(inotifyFd, buf, sizeof buf);
    for (ssize_t off = 0; off < len;) {
      const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->mask & IN_MODIFY) --n;
      off += ssize_t(sizeof(inotify_event) + ev->len);
    }
  }
}

// Runs the busy calls in a process group of their own and kills the group
// at the kill point (or lets it end). Returns when no process of it is left.
void RunAndKill(BoardHarness& b, uint32_t seed, int nameBase, const KillPoint& at,
                std::chrono::microseconds span) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(watch, b.Dir().c_str(), IN_MODIFY);
  auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    PlanBusyCalls(b.Line(), seed, nameBase);
    b.Run();
    _exit(0);
  }
  setpgid(pid, pid);
  if (at.afterWrites > 0)
    WaitForWrites(watch, at.afterWrites, start + 4 * span);
  else
    std::this_thread::sleep_for(at.delay);
  kill(-pid, SIGKILL);
  close(watch);
  waitpid(pid, nullptr, 0);
  // The board itself is the harness's child in the same group; with this
  // process its subreaper it comes here to be waited for.
  while (waitpid(-pid, nullptr, 0) > 0) {
  }
}

// Orphans of the killed group become this process's children while it lives.
struct Subreaper {
  Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

struct StoredUser {
  std::string first, last, password;
};

// The callers on file where the log-on looks for them (odd records). A
// record with a name or the password missing is none: a torn last record
// that a later registration built past (its bytes stay, the rest of it
// reads as zeros) can hold a first name and nothing after it, which no
// log-on can give.
std::vector<StoredUser> StoredUsers(const std::string& bytes) {
  std::vector<StoredUser> users;
  for (size_t n = 3; (n + 1) * sizeof(UserRecord) <= bytes.size(); n += 2) {
    UserRecord u;
    std::memcpy(&u, bytes.data() + n * sizeof u, sizeof u);
    if (!u.FirstName.Empty() && !u.LastName.Empty() && !u.Password.Empty())
      users.push_back({u.FirstName.Str(), u.LastName.Str(), u.Password.Str()});
  }
  return users;
}

// A torn last record is what a kill in the middle of a write may leave.
bool TornRecordOnly(const std::string& problem) { return problem.find("torn last record") != std::string::npos; }

// Kills the board again and again; after each kill the files hold all they
// held before and the restarted board finds a stored caller and reads the
// last message. With `consistent`, the file checker must also find nothing
// wrong but a torn last record.
void KillAgainAndAgain(bool consistent) {
  const uint32_t seed = TestSeed(9001);
  const int kills = SoakRun() ? 1000 : 200;
  std::mt19937 rng(seed);
  Subreaper reaper;
  BoardHarness b;
  b.SetUpBoard();
  b.StuckAfterSeconds(120);

  // How long the calls take when nothing stops them.
  auto start = std::chrono::steady_clock::now();
  PlanBusyCalls(b.Line(), seed, 0);
  BoardResult calm = b.Run();
  ASSERT_EQ(calm.failure, "");
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::printf("calls of one run take %ld us\n", long(span.count()));

  int grew = 0, torn = 0, leftovers = 0;
  for (int k = 0; k < kills; ++k) {
    KillPoint at;
    if (k % 2 == 0)
      at.delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, long(span.count()))(rng));
    else
      at.afterWrites = std::uniform_int_distribution<int>(1, 40)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(k + 1) + " after " +
                 (at.afterWrites ? std::to_string(at.afterWrites) + " writes" : std::to_string(at.delay.count()) + " us"));
    std::vector<std::string> before;
    for (const char* f : kBoardFileNames) before.push_back(ReadWholeFile(b.Path(f)));

    RunAndKill(b, seed + uint32_t(k) + 1, (k + 1) * 100, at, span);

    bool grown = false;
    for (size_t i = 0; i < before.size(); ++i) {
      std::string now = ReadWholeFile(b.Path(kBoardFileNames[i]));
      size_t held = HeldBytes(i, before[i]);
      ASSERT_EQ(now.substr(0, held), before[i].substr(0, held)) << kBoardFileNames[i] << " lost what it held";
      grown = grown || now.size() > before[i].size();
    }
    grew += grown;
    DataCheckReport report = CheckDir(b.Dir());
    if (consistent) {
      for (const std::string& p : report.problems) ASSERT_TRUE(TornRecordOnly(p)) << Describe(report);
    }
    torn += !report.problems.empty();
    leftovers += !report.notes.empty();

    // Started again, the board finds a caller stored before and reads the
    // last message.
    std::vector<StoredUser> users = StoredUsers(ReadWholeFile(b.Path("USERS.QFD")));
    ASSERT_FALSE(users.empty());
    const StoredUser& u = users[std::uniform_int_distribution<size_t>(0, users.size() - 1)(rng)];
    std::string headers = ReadWholeFile(b.Path("MESSAGE.QFD"));
    long last = long(headers.size() / sizeof(MessageHeader));
    MessageHeader h;
    std::memcpy(&h, headers.data() + (last - 1) * sizeof h, sizeof h);
    LogOnAs(b.Line(), u.first, u.last, u.password, true);
    ReadMessage(b.Line(), last, "Subject : " + h.Subject.Str() + "\n\r");
    LogOffNow(b.Line());
    b.Line().OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
    BoardResult r = b.Run();
    ASSERT_EQ(r.failure, "") << "the restart after the kill";
    ASSERT_EQ(r.exitCode, 0);
  }
  std::printf("%d kills: %d after something was stored, %d with a problem, %d with lines of a cut save\n", kills,
              grew, torn, leftovers);
}

TEST(KillNine, RandomKillsLeaveTheFilesReadable) { KillAgainAndAgain(false); }

// Registration writes the filler record and the caller's record one after
// the other; a kill between the two leaves an odd record count, which the
// next registration must fill at an odd record, where the log-on looks.
TEST(KillNine, RandomKillsLeaveTheFilesConsistent) { KillAgainAndAgain(true); }

}  // namespace
