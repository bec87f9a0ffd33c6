// Memory of a call. First the program itself: its peak resident size
// (VmHWM) after a whole call over telnet. Then the same kind of call run in
// this process on the emulated PC (virtual clock, scripted line and
// console), with every heap allocation between the ring and the hang-up
// counted by replacing malloc and operator new, and each one put down to
// the innermost of our own source files on its stack: the board's code,
// the platform (src/runtime, pc, modem, host, doors, platform) or the
// bench's own script.
#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/entry.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "preload/alloc_count.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "support/bench_board.h"
#include "support/script_console.h"
#include "support/scripted_line.h"

// A sanitizer build brings its own allocator: no counting there.
#if defined(__SANITIZE_ADDRESS__)
#define QF_COUNT_ALLOCATIONS 0
#else
#define QF_COUNT_ALLOCATIONS 1
#endif

extern "C" {
// The replacements below must get their memory from these glibc entry points: calling malloc from
// the replaced malloc would call itself without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// ---- Counting ------------------------------------------------------------

constexpr int kDepth = 24;
// Limits the traced allocations, not the counted ones: past 20,000 gCount and gBytes go on rising
// while gRecorded stands still.
constexpr size_t kMaxSites = 20000;

// One counted request with the stack that made it; the first depth entries of frames are valid,
// innermost first.
struct Allocation {
  void* frames[kDepth];
  int depth;
  size_t bytes;
  bool cxx;  // operator new rather than malloc
};

// A fixed table in static storage, because a growing container would allocate from inside the hook
// that fills it.
Allocation gAllocations[kMaxSites];
size_t gRecorded = 0;
uint64_t gCount = 0, gBytes = 0;
// Set by the script at the ring and cleared after the hang-up, so that building the board and the
// script beforehand and reporting afterwards stay out of the figures.
bool gCounting = false;
// True while Note runs. An allocation made by backtrace comes back into the hooks, and this flag
// lets it through uncounted instead of recursing.
bool gInHook = false;

// Called by each hook before it allocates, so it notes the size asked for, whether or not the
// request then succeeds. In a sanitizer build the hooks are left out and nothing calls it, hence
// maybe_unused.
[[maybe_unused]] void Note(size_t bytes, bool cxx) {
  if (!gCounting || gInHook) return;
  gInHook = true;
  ++gCount;
  gBytes += bytes;
  if (gRecorded < kMaxSites) {
    Allocation& a = gAllocations[gRecorded++];
    // The stack begins with Note and the hook that called it; ReportAllocations has to skip those
    // frames to reach the real caller.
    a.depth = backtrace(a.frames, kDepth);
    a.bytes = bytes;
    a.cxx = cxx;
  }
  gInHook = false;
}

}  // namespace

#if QF_COUNT_ALLOCATIONS
extern "C" void* malloc(size_t n) {
  Note(n, false);
  return __libc_malloc(n);
}
// The product serves only as the noted size; glibc still gets both factors and does the allocation
// itself.
extern "C" void* calloc(size_t n, size_t size) {
  Note(n * size, false);
  return __libc_calloc(n, size);
}
// Counts as one allocation of the whole new size, even where the block grows in place: going from
// 100 to 150 bytes adds 150, not 50.
extern "C" void* realloc(void* p, size_t n) {
  Note(n, false);
  return __libc_realloc(p, n);
}
// Replaced along with the others so that blocks go back to the same allocator they came from.
// Releases are not counted.
extern "C" void free(void* p) { __libc_free(p); }

namespace {
// The common body of the throwing forms of new. It calls __libc_malloc rather than malloc, or each
// new would be counted twice. A request for 0 bytes is noted as 0 but asks for 1, since new must
// return a non-null pointer.
void* NewBytes(size_t n) {
  Note(n, true);
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return NewBytes(n); }
void* operator new[](size_t n) { return NewBytes(n); }
// The nothrow forms hand back null on failure, so they cannot go through NewBytes, which throws.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  Note(n, true);
  return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  Note(n, true);
  return __libc_malloc(n ? n : 1);
}
// Every form of new above takes its memory from __libc_malloc, so every delete may give it to
// __libc_free; the sized forms have no use for the size.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
#endif

namespace {

// ---- Whose allocation ------------------------------------------------------

struct Place {
  // One source position of an address. Where calls were inlined, a single address has several of
  // these.
  std::string function, file;
  int line = 0;
};

// Sorts a source path by the folder names in it: one with /src/serial/ is the board's, one with
// /src/modem/ the platform's. Null means the file is not ours, and the search goes on to the next
// frame.
const char* OwnerOf(const std::string& file) {
  static const char* const board[] = {"/src/control/", "/src/term/",     "/src/serial/",
                                      "/src/services/", "/src/messages/", "/src/screen/"};
  for (const char* b : board)
    if (file.find(b) != std::string::npos) return "board";
  static const char* const platform[] = {"/src/runtime/", "/src/pc/",    "/src/modem/",
                                         "/src/host/",    "/src/doors/", "/src/platform/"};
  for (const char* p : platform)
    if (file.find(p) != std::string::npos) return "platform";
  if (file.find("/tests/") != std::string::npos || file.find("/bench/") != std::string::npos) return "bench script";
  return nullptr;
}

// Source places of return addresses in this program, through addr2line
// (inlined frames included, innermost first).
std::map<void*, std::vector<Place>> Symbolize(const std::set<void*>& addresses) {
  std::map<void*, std::vector<Place>> places;
  // Resolved here because addr2line is a process of its own, in which /proc/self/exe would name
  // addr2line.
  char* self = realpath("/proc/self/exe", nullptr);
  std::string exe = self ? self : "";
  std::free(self);
  // This program's load address: where one of its own functions lives.
  Dl_info me;
  if (!dladdr(reinterpret_cast<void*>(&OwnerOf), &me)) return places;
  std::vector<void*> ours;
  std::string cmd = "addr2line -a -C -f -i -e '" + exe + "'";
  for (void* a : addresses) {
    Dl_info info;
    // Frames in shared libraries have another load base. They get no entry in the map, and the
    // report passes over them.
    if (!dladdr(a, &info) || info.dli_fbase != me.dli_fbase) continue;
    // addr2line wants offsets from the load address: with the program at 0x555555554000, the
    // return address 0x555555555234 becomes 0x1233.
    char buf[32];
    // A return address points after the call; look up the call itself.
    std::snprintf(buf, sizeof buf, " %#lx", (unsigned long)((char*)a - (char*)info.dli_fbase - 1));
    cmd += buf;
    // Kept in the order of the command line, since the output is matched to addresses by position.
    ours.push_back(a);
  }
  // With no addresses on its command line addr2line reads them from standard input and would wait
  // there.
  if (ours.empty()) return places;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return places;
  char line[4096];
  // Position in ours of the address being read; -1 until the first address line has come.
  int index = -1;
  std::string function;
  bool wantFunction = true;
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // The -a option prints each address on a line of its own, starting with 0x, before its places.
    // After it, function lines and file:line lines alternate, one pair for each inlined level.
    if (s.rfind("0x", 0) == 0) {
      ++index;
      wantFunction = true;
      continue;
    }
    if (index < 0 || size_t(index) >= ours.size()) continue;
    if (wantFunction) {
      function = s;
      wantFunction = false;
      continue;
    }
    Place pl;
    pl.function = function;
    // The last colon divides path from line: /x/src/pc/a.cpp:120 gives the path and 120. atoi
    // stops at the first non-digit, so text after the number does no harm.
    size_t colon = s.rfind(':');
    pl.file = s.substr(0, colon);
    if (colon != std::string::npos) pl.line = std::atoi(s.c_str() + colon + 1);
    places[ours[size_t(index)]].push_back(pl);
    wantFunction = true;
  }
  pclose(p);
  return places;
}

// Number of allocations and the sum of their requested sizes, for one owner or one site.
struct Tally {
  uint64_t count = 0, bytes = 0;
};

// Needs gCounting off: its own strings and maps allocate, and would otherwise add entries to the
// table it is reading. It gathers the distinct addresses of all stacks first, so that one run of
// addr2line resolves them together.
void ReportAllocations() {
  std::set<void*> addresses;
  for (size_t i = 0; i < gRecorded; ++i)
    for (int f = 0; f < gAllocations[i].depth; ++f) addresses.insert(gAllocations[i].frames[f]);
  auto places = Symbolize(addresses);

  std::map<std::string, Tally> byOwner;
  std::map<std::string, std::map<std::string, Tally>> bySite;
  for (size_t i = 0; i < gRecorded; ++i) {
    const Allocation& a = gAllocations[i];
    // Stays in force for an allocation with no frame in our sources among the frames recorded.
    std::string owner = "outside our sources", site = "?";
    bool found = false;
    // Walks outward from the allocation and stops at the first frame of ours. A string grown by
    // library code for a caller in src/pc/ therefore counts as the platform's.
    for (int f = 0; f < a.depth && !found; ++f) {
      auto it = places.find(a.frames[f]);
      if (it == places.end()) continue;
      for (const Place& pl : it->second) {
        // The counting hooks themselves are not the allocator's caller.
        if (pl.file.find("call_memory.cpp") != std::string::npos &&
            (pl.function.find("Note") != std::string::npos || pl.function.find("malloc") != std::string::npos ||
             pl.function.find("calloc") != std::string::npos || pl.function.find("realloc") != std::string::npos ||
             pl.function.find("operator new") != std::string::npos || pl.function.find("NewBytes") != std::string::npos))
          continue;
        // Library headers inlined into our code have places too, but no owner; the next place
        // outward is tried.
        const char* o = OwnerOf(pl.file);
        if (!o) continue;
        owner = o;
        // Shortens the path for printing: /x/src/pc/a.cpp becomes src/pc/a.cpp, while
        // /x/bench/b.cpp, which has no /src/, keeps just b.cpp.
        std::string file = pl.file.substr(pl.file.rfind("/src/") != std::string::npos ? pl.file.rfind("/src/") + 1
                                          : pl.file.rfind('/') + 1);
        site = file + ":" + std::to_string(pl.line) + " " + pl.function.substr(0, pl.function.find('('));
        found = true;
        break;
      }
    }
    Tally& t = byOwner[owner];
    ++t.count;
    t.bytes += a.bytes;
    Tally& s = bySite[owner][site];
    ++s.count;
    s.bytes += a.bytes;
  }

  // The lookup creates an empty "board" entry when the board allocated nothing; the loop below
  // skips owners with a count of 0 for that reason.
  uint64_t boardCount = byOwner["board"].count;
  Report("call_memory", "heap allocations by the board's code during the call:", double(boardCount), "allocations",
         "0", boardCount == 0);
  std::printf("call_memory: all heap allocations during the call: %llu (%llu bytes)%s\n",
              (unsigned long long)gCount, (unsigned long long)gBytes,
              gCount > gRecorded ? " (only the first ones traced)" : "");
  for (auto& [owner, tally] : byOwner) {
    if (tally.count == 0) continue;
    std::printf("call_memory:   %s: %llu allocations, %llu bytes; where:\n", owner.c_str(),
                (unsigned long long)tally.count, (unsigned long long)tally.bytes);
    // Copied to a vector because a map cannot be sorted by value; the eight sites with the most
    // allocations are printed.
    std::vector<std::pair<std::string, Tally>> sites(bySite[owner].begin(), bySite[owner].end());
    std::sort(sites.begin(), sites.end(), [](auto& a, auto& b) { return a.second.count > b.second.count; });
    for (size_t i = 0; i < sites.size() && i < 8; ++i)
      std::printf("call_memory:     %6llu x %8llu bytes  %s\n", (unsigned long long)sites[i].second.count,
                  (unsigned long long)sites[i].second.bytes, sites[i].first.c_str());
  }
}

// ---- The call in this process --------------------------------------------

struct CallOver {};

// An answer typed as a person types it: each key after the echo of the one
// before, then Enter.
void Answer(ScriptedLine& line, const std::string& text, bool masked = false) {
  // For "AZ" the script is: type A, see A, type Z, see Z, then Enter. A masked answer waits for an
  // asterisk after each key instead. An empty text leaves the Enter alone.
  for (char c : text) line.Types(std::string(1, c)).Sees(masked ? "*" : std::string(1, c), 10);
  line.Types("\r");
}

// Only lays down the steps; they are played while BoardMain runs. Each answer waits for its
// prompt, so the texts must match what the board prints, in this order.
void ScriptTheCall(ScriptedLine& line) {
  const char* menu = kMenuPrompt;
  line.Calls().Do([] { gCounting = true; });
  line.Sees("Do you want ANSI graphics?[Y/N]: ", 60);
  Answer(line, "N");
  line.Sees("Galactic Newspaper?[Y/N]: ");
  Answer(line, "N");
  line.Sees("REAL FIRST name: ");
  Answer(line, "NEWBIE");
  line.Sees("REAL LAST name : ");
  Answer(line, "CALLER");
  line.Sees("NEWBIE CALLER[Y/N]: ");
  Answer(line, "Y");
  line.Sees("Password             : ");
  Answer(line, "NEWPASS", true);
  line.Sees("Phone                : ");
  Answer(line, "555-0142");
  line.Sees("City                 : ");
  Answer(line, "Tucson");
  line.Sees("State abbreviation   : ");
  Answer(line, "AZ");
  line.Sees(menu);
  Answer(line, "B");  // bulletins
  line.Sees(menu);
  Answer(line, "T");  // top ten, then its key prompt
  line.Sees("PRESS ANY KEY TO CONTINUE>").Types("\r").Sees(menu);
  Answer(line, "R");  // read message 2
  line.Sees("[#/N/F/R/Q]: ");
  Answer(line, "2");
  line.Sees("[#/N/F/R/Q]: ");
  Answer(line, "Q");
  line.Sees(menu);
  Answer(line, "E");  // enter and save a message
  line.Sees("enter a message?[Y/N]: ");
  Answer(line, "Y");
  line.Sees("To[ALL] : ");
  Answer(line, "");
  line.Sees("Subject : ");
  Answer(line, "Hello");
  line.Sees("->");
  Answer(line, "A first line of text.");
  line.Sees("->");
  Answer(line, "And a second one.");
  line.Sees("->");
  // An empty line ends the message text and brings up the question about saving; the comment
  // further down is ended the same way.
  Answer(line, "");
  line.Sees("save this message?[Y/N]: ");
  Answer(line, "Y");
  line.Sees("private message?[Y/N]: ");
  Answer(line, "N");
  line.Sees("Message saved!").Sees(menu);
  Answer(line, "C");  // a comment
  line.Sees(":>");
  Answer(line, "Nice board.");
  line.Sees(":>");
  Answer(line, "");
  line.Sees(menu);
  Answer(line, "#");  // the player list
  line.Sees(menu);
  Answer(line, "O");  // log off
  line.IsHungUpOn(30).Do([] { gCounting = false; });
  // Throws out of the running board, up through BoardMain to the handler in CallInProcess, which
  // takes this as the end of the call.
  line.OnEnd([](bool) { throw CallOver{}; });
}

// The board's files for either run: a short bulletin and a message to read.
void PrepareFiles(BenchBoard& b) {
  b.SetUp(20);
  b.WriteFile("BULLETIN.QFD", TextLines(20, 78));
  b.WriteFile("TOPTEN.TXT", TextLines(10, 60, 2));
  b.AddMessage(TextLines(20, 78, 1));
}

// Runs the board's own main function on the emulated machine with the script as its caller. The
// allocations are reported only if the script got to its end without a failure.
bool CallInProcess() {
  // Prime the unwinder, which loads its library (and allocates) on first use.
  void* frames[4];
  backtrace(frames, 4);

  PcUseVirtualClock(PcWallUs());  // today, so that no maintenance runs
  BenchBoard b;
  PrepareFiles(b);
  if (chdir(b.Dir().c_str()) != 0) return false;
  ScriptConsole console;
  ScriptedLine line;
  ScriptTheCall(line);
  // The board shares this process, so a halt has to arrive as the PcHalted exception caught below;
  // ending the process would lose the report.
  SetHaltThrows(true);
  ModemOptions modem;
  std::string error;
  if (!PcBuildMachine(&console, PcOptions{}, LineOptions{}, modem, &line, error)) {
    std::fprintf(stderr, "call_memory: %s\n", error.c_str());
    return false;
  }
  const char* argv[] = {"qfbbs"};
  SetParams(1, argv);
  // Becomes true only through CallOver: a halt, or a BoardMain that simply returns, counts as a
  // failed call.
  bool over = false;
  try {
    BoardMain();
  } catch (const CallOver&) {
    over = true;
  } catch (const PcHalted& h) {
    std::fprintf(stderr, "call_memory: the board stopped with exit code %d\n", h.code);
  }
  // A call that broke off early never reached the script's own switch-off, and the code from here
  // on allocates.
  gCounting = false;
  if (chdir("/") != 0) return false;
  if (!over || line.ScriptFailed()) {
    std::fprintf(stderr, "call_memory: the call did not run through: %s\n", line.Failure().c_str());
    return false;
  }
  ReportAllocations();
  return true;
}

// ---- Allocations in the real process ---------------------------------------

#ifdef QF_ALLOC_SHIM
// What the board's process allocated, counted by the shim it was started
// with (bench/preload), from the shared file.
class SharedCounts {
 public:
  // Makes the file that this process and the board both map. ftruncate extends it with zeros, so
  // all counters start at 0.
  bool Open() {
    char path[] = "/tmp/qfalloc-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    // Stored before the steps that can still fail, so that the destructor removes the file in
    // those cases too.
    path_ = path;
    bool ok = ftruncate(fd, sizeof(AllocCounts)) == 0;
    void* p = ok ? mmap(nullptr, sizeof(AllocCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (p == MAP_FAILED) return false;
    counts_ = static_cast<AllocCounts*>(p);
    return true;
  }
  ~SharedCounts() {
    if (counts_) munmap(counts_, sizeof(AllocCounts));
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  // Atomic access, because the board's process changes these fields while this one reads them.
  // This and the accessors below need an Open that succeeded; before that counts_ is null.
  uint64_t Count() const { return std::atomic_ref<uint64_t>(counts_->count).load(); }
  uint32_t Traced() const { return std::atomic_ref<uint32_t>(counts_->traced).load(); }
  // The file starts zeroed, so a pid other than 0 shows that the shim has run in the started
  // program.
  bool Loaded() const { return std::atomic_ref<int32_t>(counts_->pid).load() != 0; }
  void Trace() { std::atomic_ref<uint32_t>(counts_->tracing).store(1); }
  const AllocCounts& Counts() const { return *counts_; }

 private:
  std::string path_;
  AllocCounts* counts_ = nullptr;
};

// The source places of the traced stacks' return addresses in the board's
// program (found in the process's maps), each stack put down to its
// innermost frames in our own sources.
void ReportRemoteSites(const AllocCounts& counts, pid_t pid, const std::string& program, uint32_t from,
                       uint32_t to) {
  // The maps file lists resolved paths; a program path holding a symbolic link would match none of
  // them.
  char* real = realpath(program.c_str(), nullptr);
  const std::string exe = real ? real : program;
  std::free(real);
  struct Map {
    uint64_t start, end, offset;
  };
  std::vector<Map> maps;
  FILE* m = fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  char line[4096];
  while (m && fgets(line, sizeof line, m)) {
    unsigned long long start, end, offset;
    char path[4096] = "";
    // The skipped fields do not count towards the result, so 3 means a mapping without a path. Its
    // path stays empty and fails the comparison with exe.
    if (std::sscanf(line, "%llx-%llx %*s %llx %*s %*s %4095s", &start, &end, &offset, path) >= 3 && exe == path)
      maps.push_back({start, end, offset});
  }
  if (m) fclose(m);
  // Keeps the indexes within the stacks array, whatever the counter says.
  to = std::min(to, kAllocTraced);
  std::set<uint64_t> offsets;
  // Turns an address of the other process into an offset in the program's file: in a mapping at
  // 0x5000 with offset 0x1000, 0x5234 gives 0x1233. 0 stands for an address outside the program
  // and is not looked up.
  auto fileOffset = [&](uint64_t a) -> uint64_t {
    for (const Map& mp : maps)
      if (a >= mp.start && a < mp.end) return a - mp.start + mp.offset - 1;  // the call, not the return
    return 0;
  };
  for (uint32_t i = from; i < to; ++i)
    for (uint32_t f = 0; f < counts.stacks[i].depth; ++f)
      if (uint64_t o = fileOffset(counts.stacks[i].frames[f])) offsets.insert(o);
  std::map<uint64_t, std::string> where;
  std::string cmd = "addr2line -C -f -i -a -e '" + exe + "'";
  for (uint64_t o : offsets) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " %#llx", (unsigned long long)o);
    cmd += hex;
  }
  if (!offsets.empty()) {
    if (FILE* p = popen(cmd.c_str(), "r")) {
      uint64_t at = 0;
      std::string function;
      bool wantFunction = false;
      while (fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind("0x", 0) == 0) {
          // Results are filed under the address addr2line repeats, so unlike in Symbolize the
          // order of the output does not matter.
          at = std::strtoull(l.c_str(), nullptr, 16);
          wantFunction = true;
        } else if (wantFunction) {
          function = l.substr(0, l.find('('));
          wantFunction = false;
        } else {
          // From /x/src/pc/a.cpp:88 (discriminator 2) the site becomes src/pc/a.cpp:88 and the
          // function's name: the cut runs from src to the next space.
          size_t src = l.rfind("/src/");
          // Only our sources, innermost first: the first one found names the site.
          if (src != std::string::npos && where.find(at) == where.end())
            where[at] = l.substr(src + 1, l.find(' ', src) - src - 1) + " " + function;
          wantFunction = true;
        }
      }
      pclose(p);
    }
  }
  std::map<std::string, Tally> sites;
  for (uint32_t i = from; i < to; ++i) {
    std::string site = "outside our sources";
    // Innermost frame first, as in ReportAllocations; the first one with a known site takes the
    // allocation.
    for (uint32_t f = 0; f < counts.stacks[i].depth; ++f) {
      auto it = where.find(fileOffset(counts.stacks[i].frames[f]));
      if (it != where.end()) {
        site = it->second;
        break;
      }
    }
    ++sites[site].count;
    sites[site].bytes += counts.stacks[i].bytes;
  }
  std::vector<std::pair<std::string, Tally>> sorted(sites.begin(), sites.end());
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.second.count > b.second.count; });
  for (size_t i = 0; i < sorted.size() && i < 12; ++i)
    std::printf("call_memory:       %6llu x %8llu bytes  %s\n", (unsigned long long)sorted[i].second.count,
                (unsigned long long)sorted[i].second.bytes, sorted[i].first.c_str());
}

// A whole call to the real program over telnet, the program started with
// the allocator shim: log-on of a new caller, a message entered and saved,
// a message read, a door, the log-off. The call's set-up is everything up
// to the first question the caller sees.
bool CallInTheProgram() {
  // Declared before the board, so destroyed after it: the shared file is still there while the
  // board is being taken down.
  SharedCounts counts;
  if (!counts.Open()) return false;
  BenchBoard b;
  PrepareFiles(b);
  // The door is a shell script under the door program's name. It asks for a line and repeats it,
  // which lets the caller check that input and output both pass through; it needs the execute bit
  // set below.
  b.WriteFile("QF2.EXE", "#!/bin/sh\nprintf 'Your name? '\nread name\necho \"Hello, $name.\"\n");
  if (chmod(b.Path("QF2.EXE").c_str(), 0755) != 0) return false;
  // Set just around the start, for the board to inherit. Left in place, they would also reach the
  // programs this process runs later, such as addr2line.
  setenv("LD_PRELOAD", QF_ALLOC_SHIM, 1);
  setenv("QF_ALLOC_COUNT_FILE", counts.Path().c_str(), 1);
  const bool started = b.Start();
  unsetenv("LD_PRELOAD");
  unsetenv("QF_ALLOC_COUNT_FILE");
  if (!started) return false;
  if (!counts.Loaded()) {
    std::printf("call_memory: the allocator shim did not load into the program\n");
    return false;
  }
  // The baseline after start-up. If the count is 1000 here and 1040 at the first question, the
  // set-up took 40, and a final 1040 gives 0 for the rest of the call.
  const uint64_t atStart = counts.Count();
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !c.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30)) return false;
  const uint64_t setUp = counts.Count() - atStart;
  // Switched on after the set-up, so the limited room for stacks is kept for the parts of the call
  // whose target is 0.
  counts.Trace();
  // Each part of the call: its allocations, and the keys the caller typed.
  long keys = 0;
  // Adds one key for the Enter, so a one-letter menu choice counts as 2 keys.
  auto type = [&](std::string_view line, bool masked = false) {
    keys += long(line.size()) + 1;
    return c.TypeLine(line, masked);
  };
  auto menu = [&](char key) { return type(std::string(1, key)); };
  // The stacks traced during a part are those from firstTrace up to, but not including, endTrace.
  struct Part {
    const char* what;
    uint64_t allocations = 0;
    long keys = 0;
    uint32_t firstTrace = 0, endTrace = 0;
  };
  std::vector<Part> parts;
  // Reads the counters before and after running a step and keeps the differences. A failed step
  // leaves no entry, and the ok && chain below then skips the remaining ones.
  auto part = [&](const char* what, const std::function<bool()>& run) {
    const uint64_t before = counts.Count();
    const uint32_t traceBefore = counts.Traced();
    const long keysBefore = keys;
    if (!run()) return false;
    parts.push_back({what, counts.Count() - before, keys - keysBefore, traceBefore, counts.Traced()});
    return true;
  };
  bool ok = part("log-on of a new caller", [&] {
    return type("N") && c.WaitFor("Galactic Newspaper?[Y/N]: ", 30) && type("N") &&
           c.WaitFor("REAL FIRST name: ", 30) && type("NEWBIE") && c.WaitFor("REAL LAST name : ", 30) &&
           type("CALLER") && c.WaitFor("NEWBIE CALLER[Y/N]: ", 30) && type("Y") &&
           c.WaitFor("Password             : ", 30) && type("NEWPASS", true) &&
           c.WaitFor("Phone                : ", 30) && type("555-0142") && c.WaitFor("City                 : ", 30) &&
           type("Tucson") && c.WaitFor("State abbreviation   : ", 30) && type("AZ") &&
           c.ReadThrough(kMenuPrompt, 30);
  });
  ok = ok && part("a message entered and saved", [&] {
    return menu('E') && c.WaitFor("enter a message?[Y/N]: ", 10) && type("Y") && c.WaitFor("To[ALL] : ", 10) &&
           type("") && c.WaitFor("Subject : ", 10) && type("Hello") && c.WaitFor("->", 10) &&
           type("A first line of text.") && c.WaitFor("->", 10) && type("") &&
           c.WaitFor("save this message?[Y/N]: ", 10) && type("Y") && c.WaitFor("private message?[Y/N]: ", 10) &&
           type("N") && c.WaitFor("Message saved!", 10) && c.WaitFor(kMenuPrompt, 10);
  });
  ok = ok && part("a message read", [&] {
    return menu('R') && c.WaitFor("[#/N/F/R/Q]: ", 10) && type("2") && c.WaitFor("[#/N/F/R/Q]: ", 10) &&
           type("Q") && c.WaitFor(kMenuPrompt, 10);
  });
  ok = ok && part("a door (a shell script that reads a line)", [&] {
    return menu('P') && c.WaitFor("Your name? ", 20) && type("John") && c.WaitFor("Hello, John.", 20) &&
           c.WaitFor(kMenuPrompt, 20);
  });
  ok = ok && part("the log-off, until the board waits again", [&] {
    if (!menu('O') || !c.WaitForClose(30)) return false;
    // The board still has work to do after closing the connection; the pause lets its allocations
    // fall into this part.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  });
  if (!ok) {
    std::fprintf(stderr, "call_memory: the call with the shim failed; the caller saw:\n%s\n", c.Data().c_str());
    return false;
  }
  const uint64_t after = counts.Count() - atStart - setUp;
  std::printf("call_memory: heap allocations in the program, the call's set-up (connection to first question): %llu allocations\n",
              (unsigned long long)setUp);
  for (const Part& p : parts) {
    std::printf("call_memory:   then %s: %llu allocations, %ld keys\n", p.what, (unsigned long long)p.allocations,
                p.keys);
    // Has to happen while the board is still running, since the addresses are resolved through its
    // maps file under /proc.
    if (p.allocations > 0) ReportRemoteSites(counts.Counts(), b.Pid(), BenchProgram(), p.firstTrace, p.endTrace);
  }
  Report("call_memory", "heap allocations in the program after the set-up (log-on, message, read, door, log-off):",
         double(after), "allocations", "0", after == 0);
  // True means the call ran through; a count above the target shows in the report but does not
  // fail the run.
  return true;
}
#endif

// ---- The program's resident size ------------------------------------------

bool ProgramPeak() {
  // Starts the board without the shim and compares two readings of VmHWM. That mark is a maximum
  // which does not fall when memory is released, so one reading after the call includes its peak.
  BenchBoard b;
  PrepareFiles(b);
  if (!b.Start()) return false;
  long before = b.StatusKb("VmHWM");
  TelnetCaller c;
  bool ok = c.Connect(b.Port()) && LogOnNew(c, BenchUser{"NEWBIE", "CALLER", "NEWPASS"}) && MenuChoice(c, 'B') &&
            c.ReadThrough(kMenuPrompt, 30) && MenuChoice(c, 'R') && c.WaitFor("[#/N/F/R/Q]: ", 10) &&
            c.TypeLine("2") && c.WaitFor("[#/N/F/R/Q]: ", 10) && c.TypeLine("Q") && c.WaitFor(kMenuPrompt, 10) &&
            MenuChoice(c, '#') && c.WaitFor(kMenuPrompt, 10) && LogOff(c);
  if (!ok) {
    std::fprintf(stderr, "call_memory: the call over telnet failed; the caller saw:\n%s\n", c.Data().c_str());
    return false;
  }
  // The board has hung up and is waiting again: the peak covers the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long after = b.StatusKb("VmHWM");
  std::printf("call_memory: the program's peak resident size: %ld kB waiting for calls, %ld kB after a call\n",
              before, after);
  return true;
}

}  // namespace

// The exit code is 1 if a call could not be run to its end; the measured figures do not affect it.
int main() {
  bool ok = ProgramPeak();
#ifdef QF_ALLOC_SHIM
  // The call stands before ok so that it runs even when the part before it failed; the same goes
  // for CallInProcess below.
  ok = CallInTheProgram() && ok;
#endif
  // Only the in-process count depends on the replaced allocator, so a sanitizer build stops here
  // with the results so far.
  if (!QF_COUNT_ALLOCATIONS) {
    std::printf("call_memory: allocations are not counted in a sanitizer build\n");
    return ok ? 0 : 1;
  }
  ok = CallInProcess() && ok;
  return ok ? 0 : 1;
}
