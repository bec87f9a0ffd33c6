// Memory against the size of the files: the program's peak resident size
// (VmHWM) once it is ready for calls and after a call whose log-on searches
// the whole of USERS.QFD, with 1,000, 10,000 and 100,000 callers on file;
// and how much longer the start takes with 100,000 than with 1,000, beside
// the log-on search over the 100,000 (from the Enter's arrival at the board
// to "Found!").
#include <cstdio>
#include <thread>

#include "support/bench_board.h"

namespace {

struct Figures {
  int callers = 0;
  long readyKb = -1, afterCallKb = -1;
  double startS = -1, searchS = -1;
};

bool Measure(Figures& f) {
  BenchBoard b;
  b.SetUp(f.callers);
  if (!b.Start({}, {}, 120)) return false;
  f.startS = b.StartSeconds();
  f.readyKb = b.StatusKb("VmHWM");
  TelnetCaller c;
  BenchUser last = BenchCallerNo(f.callers - 1);
  if (!c.Connect(b.Port()) || !c.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30) || !c.TypeLine("N") ||
      !c.WaitFor("Galactic Newspaper?[Y/N]: ", 30) || !c.TypeLine("N") || !c.WaitFor("REAL FIRST name: ", 30) ||
      !c.TypeLine(last.first) || !c.WaitFor("REAL LAST name : ", 30) || !c.TypeLine(last.last) ||
      !c.WaitFor("[Y/N]: ", 30)) {
    std::fprintf(stderr, "file_memory: the log-on failed; the caller saw:\n%s\n", c.Data().c_str());
    return false;
  }
  f.searchS = TimedEnter(c, 'Y', "Found!", 300);
  if (f.searchS < 0 || !c.WaitFor("Enter your password: ", 10) || !c.TypeLine(last.password, true) ||
      !c.ReadThrough(kMenuPrompt, 30) || !LogOff(c)) {
    std::fprintf(stderr, "file_memory: the call failed; the caller saw:\n%s\n", c.Data().c_str());
    return false;
  }
  // The board has hung up and waits again: the peak covers the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  f.afterCallKb = b.StatusKb("VmHWM");
  return true;
}

}  // namespace

int main() {
  Figures f[3];
  const int callers[3] = {1000, 10000, 100000};
  for (int i = 0; i < 3; ++i) {
    f[i].callers = callers[i];
    if (!Measure(f[i])) return 1;
    std::printf(
        "file_memory: %d callers: peak resident %ld kB when ready, %ld kB after a call; start %.0f ms; "
        "log-on search %.1f ms\n",
        f[i].callers, f[i].readyKb, f[i].afterCallKb, f[i].startS * 1000, f[i].searchS * 1000);
    std::fflush(stdout);
  }
  const long growth = f[2].afterCallKb - f[0].afterCallKb;
  Report("file_memory", "peak resident with 100,000 callers over the peak with 1,000:", double(growth), "kB",
         "<= 1024", growth <= 1024);
  const double extraMs = (f[2].startS - f[0].startS) * 1000, searchMs = f[2].searchS * 1000;
  char target[64];
  std::snprintf(target, sizeof target, "<= the search over them, %.1f ms", searchMs);
  Report("file_memory", "start with 100,000 callers, longer than with 1,000 by:", extraMs, "ms", target,
         extraMs <= searchMs);
  return 0;
}
