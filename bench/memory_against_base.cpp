// Memory, wake-ups and the search against an older build, in one run: this
// build's file_memory, call_memory, wake_ups and scale run against the older
// build's program and then against this one's, their output relayed, then
// the figures side by side: the peak resident size with 1,000, 10,000 and
// 100,000 callers; the heap allocations of a call in the real program (its
// set-up, then the rest, the door apart); wake-ups a second and CPU waiting
// for a call and at the menu prompt; the search's growth for each tenfold
// growth of USERS.QFD and its time against a plain pread scan.
//
// The older build is QF_BENCH_BASE (default base-src/build in this build
// folder; bench/make-base.sh makes one). QF_BENCH_SECONDS (default here 10)
// sets the wake-up and CPU stretches.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.h"

#ifndef QF_BENCH_BUILD_DIR
#define QF_BENCH_BUILD_DIR "."
#endif

namespace {

struct Figure {
  const char* what;
  const char* unit;
  const char* program;
  std::string lineStart, numberUnit;
  double value[2] = {-1, -1};
};

void Relay(const char* build, const std::string& out) {
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::printf("  %-4s | %s\n", build, out.substr(pos, end - pos).c_str());
    pos = end + 1;
  }
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* baseEnv = getenv("QF_BENCH_BASE");
  const std::string dirs[2] = {baseEnv && *baseEnv ? baseEnv : QF_BENCH_BUILD_DIR "/base-src/build",
                               QF_BENCH_BUILD_DIR};
  const char* names[2] = {"base", "this"};
  if (!std::filesystem::exists(dirs[0] + "/qfbbs")) {
    std::printf("memory_against_base: no older build in %s (bench/make-base.sh makes one)\n", dirs[0].c_str());
    return 0;
  }
  if (!getenv("QF_BENCH_SECONDS")) setenv("QF_BENCH_SECONDS", "10", 1);

  std::vector<Figure> figures = {
      {"peak resident, 1,000 callers", "kB", "file_memory", "file_memory: 1000 callers:", "kB after a call"},
      {"peak resident, 10,000 callers", "kB", "file_memory", "file_memory: 10000 callers:", "kB after a call"},
      {"peak resident, 100,000 callers", "kB", "file_memory", "file_memory: 100000 callers:", "kB after a call"},
      {"peak resident, 100,000 over 1,000 callers", "kB", "file_memory", "file_memory: peak resident with", "kB"},
      {"start, 100,000 callers over 1,000", "ms", "file_memory", "file_memory: start with", "ms"},
      {"allocations, the call's set-up", "allocations", "call_memory",
       "call_memory: heap allocations in the program, the call's set-up", "allocations"},
      {"allocations, log-on", "allocations", "call_memory", "call_memory:   then log-on", "allocations"},
      {"allocations, message entered and saved", "allocations", "call_memory", "call_memory:   then a message entered",
       "allocations"},
      {"allocations, message read", "allocations", "call_memory", "call_memory:   then a message read", "allocations"},
      {"allocations, door", "allocations", "call_memory", "call_memory:   then a door", "allocations"},
      {"allocations, log-off", "allocations", "call_memory", "call_memory:   then the log-off", "allocations"},
      {"allocations after the set-up, all", "allocations", "call_memory",
       "call_memory: heap allocations in the program after the set-up", "allocations"},
      {"wake-ups waiting for a call", "per s", "wake_ups", "wake_ups: waiting for a call", "wake-ups per s"},
      {"CPU waiting for a call", "CPU s per s", "wake_ups", "wake_ups: waiting for a call", "CPU s per s"},
      {"wake-ups at the menu prompt, no key", "per s", "wake_ups", "wake_ups: a caller at the menu", "wake-ups per s"},
      {"CPU at the menu prompt, no key", "CPU s per s", "wake_ups", "wake_ups: a caller at the menu", "CPU s per s"},
      {"search, 1,000 callers", "ms", "scale", "scale: log-on search for the last caller with 1000 ", "ms"},
      {"search, 10,000 callers", "ms", "scale", "scale: log-on search for the last caller with 10000 ", "ms"},
      {"search, 100,000 callers", "ms", "scale", "scale: log-on search for the last caller with 100000 ", "ms"},
      {"search growth, 1,000 to 10,000 callers", "times", "scale", "scale: 10 times the callers (1000 to",
       "times as long"},
      {"search growth, 10,000 to 100,000 callers", "times", "scale", "scale: 10 times the callers (10000 to",
       "times as long"},
      {"search / pread scan, 100,000 callers", "times", "scale", "scale: log-on search with 100,000", "times"},
  };
  for (int i = 0; i < 2; ++i) {
    setenv("QF_BENCH_QFBBS", (dirs[i] + "/qfbbs").c_str(), 1);
    for (const char* program : {"file_memory", "call_memory", "wake_ups", "scale"}) {
      std::fprintf(stderr, "memory_against_base: %s against %s\n", program, names[i]);
      std::string out;
      RunCommand({std::string(QF_BENCH_BUILD_DIR) + "/bench/" + program}, &out);
      Relay(names[i], out);
      for (Figure& f : figures)
        if (f.program == std::string(program)) f.value[i] = NumberBefore(out, f.lineStart, f.numberUnit);
    }
  }
  std::printf("memory_against_base: %s against %s\n", dirs[1].c_str(), dirs[0].c_str());
  std::printf("  %-44s %12s %12s\n", "", "base", "this");
  for (const Figure& f : figures)
    std::printf("  %-44s %12.5g %12.5g  %s\n", f.what, f.value[0], f.value[1], f.unit);
  return 0;
}
