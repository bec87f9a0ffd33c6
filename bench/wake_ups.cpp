// Wake-ups of the waiting board: how often the process comes back from a
// blocking call (poll, ppoll, sleeps), counted by strace attached to it,
// while it waits for a call and while a caller sits at the menu prompt
// without typing; and its CPU per second of wall time over the same kind
// of stretch without strace; then the same with the SSH line on and a
// caller by SSH. QF_BENCH_SECONDS sets each stretch (default 30).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/bench_board.h"

namespace {

constexpr double kTarget = 2;

// Blocking calls the process made in `seconds`, strace attached to it
// meanwhile; -1 when strace could not be run.
long BlockingCalls(pid_t pid, double seconds, TelnetCaller* c) {
  char path[] = "/tmp/qfwake-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  std::fflush(nullptr);
  pid_t tracer = fork();
  if (tracer == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execlp("strace", "strace", "-qq", "-f", "-p", std::to_string(pid).c_str(), "-o", path, "-e",
           "trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,nanosleep,clock_nanosleep", nullptr);
    _exit(127);
  }
  // strace says nothing when it is attached: give it time before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ifstream head(path);
  std::string line;
  long before = 0;
  while (std::getline(head, line)) ++before;
  LetTimePass(c, seconds);
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  std::ifstream in(path);
  long calls = 0;
  while (std::getline(in, line))
    if (line.find("resumed>") == std::string::npos && line.find("(") != std::string::npos) ++calls;
  unlink(path);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return calls - before;
}

void Figures(BenchBoard& b, TelnetCaller* c, double seconds, const char* where) {
  long calls = BlockingCalls(b.Pid(), seconds, c);
  if (calls < 0) {
    std::printf("wake_ups: strace is not installed\n");
    return;
  }
  char what[96];
  std::snprintf(what, sizeof what, "%s, %.0f s:", where, seconds);
  const double perSecond = double(calls) / seconds;
  Report("wake_ups", what, perSecond, "wake-ups per s", "<= 2", perSecond <= kTarget);
  std::snprintf(what, sizeof what, "%s, %.0f s, CPU:", where, seconds);
  std::printf("wake_ups: %s %.5f CPU s per s\n", what, IdleCpu(b, c, seconds));
  std::fflush(stdout);
}

}  // namespace

int main() {
  const double seconds = BenchEnvNumber("QF_BENCH_SECONDS", 30);
  BenchBoard b;
  b.SetUp();
  if (!b.Start()) return 1;
  // Let the modem set-up pauses pass first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures(b, nullptr, seconds, "waiting for a call");
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) {
    std::fprintf(stderr, "wake_ups: log-on failed; the caller saw:\n%s\n", c.Data().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Figures(b, &c, seconds, "a caller at the menu prompt, no key");
  LogOff(c);

  // The same with the SSH line on, and a caller by SSH.
  if (!b.Start({"--ssh"})) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures(b, nullptr, seconds, "SSH line on, waiting for a call");
  TelnetCaller s;
  if (!s.ConnectSsh(b.SshPort()) || !LogOn(s, kBenchCaller)) {
    std::fprintf(stderr, "wake_ups: log-on by SSH failed; the caller saw:\n%s\n", s.Data().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Figures(b, &s, seconds, "SSH line on, a caller by SSH at the menu prompt, no key");
  LogOff(s);
  return 0;
}
