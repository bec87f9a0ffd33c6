/*
 * Makes a throwaway board directory, runs the program in it as a child process, and plays a
 * caller's dialogue against it for the benchmarks. SetUp comes first, because the line and message
 * counters it sets are what AddMessage numbers from; Start then forks the program and watches its
 * console log, kept beside the board directory, for the ready text. The process id it stores ties
 * the rest together: Running and Stop reap that child, and the CPU and memory readings look it up
 * under /proc. The log-on, menu and echo functions work only through a TelnetCaller and give up at
 * the first prompt that does not come.
 */
#include "support/bench_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "control/records.h"
#include "messages/message_files.h"
#include "support/ready_board.h"

#ifndef QF_BENCH_QFBBS
// A bare name, unless the build defines a path: execvp then looks for it along PATH.
#define QF_BENCH_QFBBS "qfbbs"
#endif

const BenchUser kBenchSysOp{"SYSTEM", "OPERATOR", "SYSPASS"};
// Must stay equal to BenchCallerNo(0), since SetUp writes its callers from that function and LogOn
// types these words.
const BenchUser kBenchCaller{"PILOT", "NO00000", "PW00000"};

BenchUser BenchCallerNo(int n) {
  char last[16], pw[16];
  std::snprintf(last, sizeof last, "NO%05d", n);
  std::snprintf(pw, sizeof pw, "PW%05d", n);
  return BenchUser{"PILOT", last, pw};
}

namespace {

// Reads to the end of the stream without asking for a size, as files under /proc report none. A
// file that cannot be opened gives an empty string, which the /proc readers below take as no data.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string BenchProgram() {
  const char* p = getenv("QF_BENCH_QFBBS");
  return p && *p ? p : QF_BENCH_QFBBS;
}

// The whole text must be a number above zero: "2.5" is taken, while "2x", "0" and "-1" give the
// fallback.
double BenchEnvNumber(const char* name, double fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  double d = strtod(v, &end);
  return (end && *end == 0 && d > 0) ? d : fallback;
}

BenchBoard::BenchBoard() {
  // An array and not a literal pointer, because mkdtemp writes the chosen name over the X's.
  char tmpl[] = "/tmp/qfbench-XXXXXX";
  char* d = mkdtemp(tmpl);
  std::string root = d ? d : "/tmp/qfbench";
  dir_ = root + "/board";
  std::filesystem::create_directories(dir_);
}

// The board is stopped before its files go. Only a root with the dash of the mkdtemp pattern is
// removed, so the fixed fallback directory stays, and the error code keeps a failed removal from
// throwing out of the destructor.
BenchBoard::~BenchBoard() {
  Stop();
  std::error_code ec;
  std::string root = std::filesystem::path(dir_).parent_path().string();
  if (root.rfind("/tmp/qfbench-", 0) == 0) std::filesystem::remove_all(root, ec);
}

void BenchBoard::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

void BenchBoard::SetUp(int callers) {
  ReadyBoard board;
  board.boardName = "Bench Station";
  board.sysopPassword = kBenchSysOp.password;
  board.maintTime = "";  // the time of now
  for (int i = 0; i < callers; ++i) {
    BenchUser c = BenchCallerNo(i);
    board.callers.push_back(ReadyCaller{c.first, c.last, c.password});
  }
  WriteReadyBoard(dir_, board);
  // Both counters stand for the one-line first message already in the files; AddMessage goes wrong
  // if they differ from what was written.
  textLines_ = 1;
  messages_ = 1;
}

int BenchBoard::AddMessage(const std::string& lines, const std::string& subject) {
  long count = 0;
  for (char ch : lines) count += ch == '\n';
  MessageHeader h{};
  h.To = "All";
  h.From = PString(kBenchCaller.first + " " + kBenchCaller.last);
  h.Subject = PString(subject);
  h.FirstLine = int(textLines_ + 1);
  h.LineCount = int(count);
  // The header's bytes in memory are the record in the file. Each stream is a temporary, closed at
  // the end of its statement, so both files are complete when the number is returned.
  std::ofstream(Path("MESSAGE.QFD"), std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(&h), sizeof h);
  std::ofstream(Path("MSGTEXT.QFD"), std::ios::binary | std::ios::app) << lines;
  textLines_ += count;
  return ++messages_;
}

bool BenchBoard::Start(const std::vector<std::string>& options, const std::vector<std::string>& wrapper,
                       double readyTimeoutS) {
  Stop();
  port_ = FreeLoopbackPort();
  std::vector<std::string> args = wrapper;
  args.push_back(BenchProgram());
  args.push_back("--console=plain");
  args.push_back("--listen=127.0.0.1:" + std::to_string(port_));
  args.push_back("--connect-time=200");
  // Cleared on each start, so a restart without the option does not report the port of the run
  // before.
  webPort_ = sshPort_ = 0;
  for (const std::string& o : options) {
    if (o == "--web") {
      webPort_ = FreeLoopbackPort();
      args.push_back("--web=127.0.0.1:" + std::to_string(webPort_));
    } else if (o == "--ssh") {
      sshPort_ = FreeLoopbackPort();
      args.push_back("--ssh=127.0.0.1:" + std::to_string(sshPort_));
    } else {
      args.push_back(o);
    }
  }
  std::string log = std::filesystem::path(dir_).parent_path().string() + "/console.log";
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The child leaves by _exit, which runs none of the exit handlers and flushes none of the
    // buffers it copied from the benchmark.
    if (chdir(dir_.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until execvp. With a
    // wrapper, its first word is the program executed.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  auto t0 = BenchClock::now();
  while (SecondsSince(t0) < readyTimeoutS) {
    if (ConsoleLog().find("System ready for calls") != std::string::npos) {
      startSeconds_ = SecondsSince(t0);
      return true;
    }
    if (!Running()) {
      std::fprintf(stderr, "the board ended at start:\n%s\n", ConsoleLog().c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The process is left running here; Stop, the next Start or the destructor ends it.
  std::fprintf(stderr, "the board was not ready in %.0f s:\n%s\n", readyTimeoutS, ConsoleLog().c_str());
  return false;
}

// Asking also reaps: once waitpid has collected the child its id may be used again by the system,
// so pid_ is dropped at once and no later signal can reach a stranger.
bool BenchBoard::Running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void BenchBoard::Stop() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  auto t0 = BenchClock::now();
  int status;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (SecondsSince(t0) > 60) {
      // After 60 seconds without an exit the child is killed outright. SIGKILL cannot be caught,
      // so the wait that follows may block.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string BenchBoard::ConsoleLog() const {
  return ReadAll(std::filesystem::path(dir_).parent_path().string() + "/console.log");
}

double BenchBoard::CpuSeconds() const { return ProcessCpuSeconds(pid_); }

double ProcessCpuSeconds(pid_t pid) {
  // The scheduler's run time of every thread, in nanoseconds; the tick
  // counts of /proc/PID/stat (10 ms steps) where it is not there.
  std::error_code ec;
  double ns = 0;
  bool any = false;
  // With the error code, a process that is gone gives an empty range instead of an exception, and
  // the stat file is tried next.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string s = ReadAll(task.path().string() + "/schedstat");
    if (s.empty()) continue;
    // strtod stops at the first blank, so only the first field, the time on a CPU, is added; the
    // time spent waiting to run comes after it.
    ns += std::strtod(s.c_str(), nullptr);
    any = true;
  }
  if (any) return ns / 1e9;
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  // The command name may itself hold blanks and brackets, so fields are counted from the last
  // closing bracket.
  size_t p = stat.rfind(')');
  if (p == std::string::npos) return -1;
  // After the command name: state is field 3; utime and stime are 14 and 15.
  unsigned long long utime = 0, stime = 0;
  const char* s = stat.c_str() + p + 2;
  if (std::sscanf(s, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  // Clock ticks to seconds: 250 ticks at 100 a second are 2.5.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The kernel keeps at most 15 characters of a command name in stat, so a longer name finds
// nothing. A process that ends during the scan reads as empty and is passed over.
pid_t ChildProcessNamed(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pidText = e.path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadAll(e.path().string() + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return pid_t(std::stol(pidText));
  }
  return -1;
}

long BenchBoard::StatusKb(const char* field) const {
  std::string status = ReadAll("/proc/" + std::to_string(pid_) + "/status");
  // The newline ties the key to the start of a line, so a name that ends another field's name
  // cannot match. strtol then skips the blanks and stops before the unit.
  std::string key = std::string("\n") + field + ":";
  size_t p = status.find(key);
  if (p == std::string::npos) return -1;
  return std::strtol(status.c_str() + p + key.size(), nullptr, 10);
}

// Each answer waits for its prompt, so nothing is typed ahead. The timeout holds for each step,
// not for the whole log-on.
bool LogOn(TelnetCaller& c, const BenchUser& user, double timeoutS) {
  if (!c.WaitFor("Do you want ANSI graphics?[Y/N]: ", timeoutS) || !c.TypeLine("N")) return false;
  if (!c.WaitFor("Galactic Newspaper?[Y/N]: ", timeoutS) || !c.TypeLine("N")) return false;
  if (!c.WaitFor("REAL FIRST name: ", timeoutS) || !c.TypeLine(user.first)) return false;
  if (!c.WaitFor("REAL LAST name : ", timeoutS) || !c.TypeLine(user.last)) return false;
  if (!c.WaitFor(user.first + " " + user.last + "[Y/N]: ", timeoutS) || !c.TypeLine("Y")) return false;
  if (!c.WaitFor("Enter your password: ", timeoutS) || !c.TypeLine(user.password, true)) return false;
  return c.ReadThrough(kMenuPrompt, timeoutS);
}

bool LogOnNew(TelnetCaller& c, const BenchUser& user, double timeoutS) {
  if (!c.WaitFor("Do you want ANSI graphics?[Y/N]: ", timeoutS) || !c.TypeLine("N")) return false;
  if (!c.WaitFor("Galactic Newspaper?[Y/N]: ", timeoutS) || !c.TypeLine("N")) return false;
  if (!c.WaitFor("REAL FIRST name: ", timeoutS) || !c.TypeLine(user.first)) return false;
  if (!c.WaitFor("REAL LAST name : ", timeoutS) || !c.TypeLine(user.last)) return false;
  if (!c.WaitFor(user.first + " " + user.last + "[Y/N]: ", timeoutS) || !c.TypeLine("Y")) return false;
  if (!c.WaitFor("Password             : ", timeoutS) || !c.TypeLine(user.password, true)) return false;
  if (!c.WaitFor("Phone                : ", timeoutS) || !c.TypeLine("555-0142")) return false;
  if (!c.WaitFor("City                 : ", timeoutS) || !c.TypeLine("Tucson")) return false;
  if (!c.WaitFor("State abbreviation   : ", timeoutS) || !c.TypeLine("AZ")) return false;
  return c.ReadThrough(kMenuPrompt, timeoutS);
}

double TimedEnter(TelnetCaller& c, char key, const char* until, double timeoutS) {
  c.Send(std::string(1, key));
  if (!c.WaitFor(std::string(1, key), 10)) return -1;
  // The modem hands the caller's keys to the port one a byte time (4.2 ms
  // at 2400 bit/s): an Enter sent sooner would wait for that pace.
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  // The clock starts just before the Enter goes out, so the key and its echo are not in the
  // figure.
  auto t0 = BenchClock::now();
  c.Send("\r");
  if (!c.WaitFor(until, timeoutS)) return -1;
  return SecondsSince(t0);
}

bool MenuChoice(TelnetCaller& c, char key) { return c.TypeLine(std::string(1, key)); }

bool LogOff(TelnetCaller& c, double timeoutS) { return MenuChoice(c, 'O') && c.WaitForClose(timeoutS); }

// The met flag only chooses the last word; it changes no exit status. Values keep four significant
// digits, so 0.123456 prints as 0.1235.
void Report(const char* bench, const char* what, double value, const char* unit, const char* target, bool met) {
  std::printf("%s: %s %.4g %s (target %s: %s)\n", bench, what, value, unit, target, met ? "met" : "MISSED");
  std::fflush(stdout);
}

std::string TextLines(int lines, int width, int seed) {
  std::string s;
  s.reserve(size_t(lines) * size_t(width + 2));
  // A xorshift generator: the same seed gives the same text on every run, and a state of zero
  // would never leave zero.
  uint32_t x = 2463534242u + uint32_t(seed);
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < width; ++j) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Remainders 0 to 93 give '!' to '~', so a line never holds a blank.
      s += char('!' + x % 94);
    }
    s += "\r\n";
  }
  return s;
}

const char* EchoAtTheEditor(TelnetCaller& c, int warmUp, int keys, std::vector<double>& us) {
  constexpr int kLineKeys = 70;
  constexpr std::chrono::milliseconds kKeyGap(6);
  if (!MenuChoice(c, 'E') || !c.WaitFor("enter a message?[Y/N]: ", 10) || !c.TypeLine("Y")) return "E";
  if (!c.WaitFor("To[ALL] : ", 10) || !c.TypeLine("") || !c.WaitFor("Subject : ", 10) || !c.TypeLine("echo"))
    return "header";
  us.reserve(us.size() + size_t(keys));
  int typed = 0, inLine = 0;
  bool atPrompt = false;
  auto lastSend = BenchClock::now();
  while (typed < warmUp + keys) {
    if (!atPrompt) {
      if (!c.WaitFor("->", 10)) return "line prompt";
      atPrompt = true;
      inLine = 0;
    }
    double took = c.TimeEcho(std::string(1, char('a' + typed % 26)), lastSend, kKeyGap);
    if (took < 0) return "echo";
    // Warm-up keys are typed but not kept: with 20 and 1,000, 1,020 keys go out and 1,000 times
    // are added after whatever us already holds.
    if (typed >= warmUp) us.push_back(took);
    c.SkipToEnd();
    ++typed;
    if (++inLine == kLineKeys) {
      // The Enter keeps the same distance: sent at once it would wait for
      // the modem's pace, and the next key a byte time behind it.
      std::this_thread::sleep_until(lastSend + kKeyGap);
      c.Send("\r");
      lastSend = BenchClock::now();
      atPrompt = false;
    }
  }
  // Ends a line left partly filled: 1,020 keys make 14 lines of 70 and 40 more. After an exact
  // multiple of 70 the Enter has already gone, and a second one here would end the text too early
  // for the wait below.
  if (atPrompt) c.Send("\r");
  if (!c.WaitFor("->", 10)) return "last line prompt";
  // An empty line brings the save question; the answer N leaves without saving the message.
  c.Send("\r");
  if (!c.WaitFor("save this message?[Y/N]: ", 10) || !c.TypeLine("N") || !c.WaitFor(kMenuPrompt, 10))
    return "save question";
  return nullptr;
}

// The time is checked only between steps, so the stretch can run over a little.
void LetTimePass(TelnetCaller* c, double seconds) {
  auto t0 = BenchClock::now();
  while (SecondsSince(t0) < seconds) {
    if (c) {
      c->Pump(0.5);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

double IdleCpu(BenchBoard& b, TelnetCaller* c, double seconds) {
  double cpu0 = b.CpuSeconds();
  auto t0 = BenchClock::now();
  LetTimePass(c, seconds);
  // Divides by the time really passed, not the time asked for, so an overrun does not raise the
  // rate: 0.05 CPU seconds over 10 seconds give 0.005.
  return (b.CpuSeconds() - cpu0) / SecondsSince(t0);
}
