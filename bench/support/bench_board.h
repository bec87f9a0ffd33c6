// A board for the benchmarks: a fresh board directory with the data files a
// first start leaves (written directly, so no dialogue and no maintenance
// run), the program started there with its plain console and its modem on a
// free loopback port, and what the kernel says about the process.
//
//   BenchBoard b;
//   b.SetUp(1000);                       // the SysOp and 1,000 callers
//   b.WriteFile("BULLETIN.QFD", ...);
//   b.Start({"--pace"});
//   TelnetCaller c; c.Connect(b.Port());
//   LogOn(c, kBenchCaller);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/telnet_caller.h"

// A caller on file.
struct BenchUser {
  std::string first, last, password;
};
// The SysOp as SetUp writes him (record 1) and the first caller (record 3).
extern const BenchUser kBenchSysOp;
extern const BenchUser kBenchCaller;
// The n-th caller SetUp writes (0 is kBenchCaller).
BenchUser BenchCallerNo(int n);

class BenchBoard {
 public:
  BenchBoard();
  ~BenchBoard();  // stops the board, removes the directory
  BenchBoard(const BenchBoard&) = delete;
  BenchBoard& operator=(const BenchBoard&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;

  // USERS.QFD with the SysOp and `callers` callers, CONFIG.QFD (COM1, 2400
  // bit/s), MAINT.QFD run today, the first message, empty comments.
  void SetUp(int callers = 1);
  // Append a public message to the message files: its text lines (each
  // ending CR LF). Its number.
  int AddMessage(const std::string& lines, const std::string& subject = "Bench");

  // Start the program in the directory (optionally under a wrapper such as
  // valgrind) and wait until it is ready for calls. False with the reason
  // on standard error. An option "--web" puts the web page on a free port,
  // "--ssh" the SSH line.
  bool Start(const std::vector<std::string>& options = {}, const std::vector<std::string>& wrapper = {},
             double readyTimeoutS = 30);
  // End the program (SIGTERM: its exit chain runs) and wait for it.
  void Stop();
  bool Running();
  // Seconds from the start to the board's "ready" (within 2 ms).
  double StartSeconds() const { return startSeconds_; }
  pid_t Pid() const { return pid_; }
  int Port() const { return port_; }
  int WebPort() const { return webPort_; }
  int SshPort() const { return sshPort_; }
  // What the program wrote on its console.
  std::string ConsoleLog() const;

  // CPU seconds (user + system) the process has used, from /proc.
  double CpuSeconds() const;
  // A field of /proc/PID/status in kB (e.g. "VmHWM", "VmRSS"); -1 if none.
  long StatusKb(const char* field) const;

 private:
  std::string dir_;
  long textLines_ = 0;  // lines in MSGTEXT.QFD
  int messages_ = 0;    // records in MESSAGE.QFD
  pid_t pid_ = -1;
  int port_ = 0;
  int webPort_ = 0;
  int sshPort_ = 0;
  double startSeconds_ = -1;
};

// CPU seconds (user + system) a process has used, from /proc; -1 when gone.
double ProcessCpuSeconds(pid_t pid);
// A child of parent running the program of that name (as /proc/PID/stat
// gives it), -1 for none.
pid_t ChildProcessNamed(pid_t parent, const std::string& name);

// The program the benchmarks run: $QF_BENCH_QFBBS, else the one built here.
std::string BenchProgram();
// A positive number from the environment, or the default.
double BenchEnvNumber(const char* name, double fallback);

// The log-on of a caller on file, up to the menu prompt: no ANSI, no
// newspaper, names, password, the bulletin read through.
bool LogOn(TelnetCaller& c, const BenchUser& user, double timeoutS = 60);
// A new caller's log-on: the registration answers instead of the password.
bool LogOnNew(TelnetCaller& c, const BenchUser& user, double timeoutS = 60);
// Menu O, then the hang-up.
bool LogOff(TelnetCaller& c, double timeoutS = 30);
// Type the key, and once it is echoed and the line's byte time is over,
// Enter: the seconds from the Enter to the text `until`, as the board takes
// them from the key's arrival (-1 when the text did not come).
double TimedEnter(TelnetCaller& c, char key, const char* until, double timeoutS);
// One menu choice, answered at the menu prompt.
bool MenuChoice(TelnetCaller& c, char key);

constexpr const char* kMenuPrompt = "Enter your choice: ";

// Echo latency at the message editor's line input (a line input like any
// other), from the menu back to the menu: warmUp keys, then `keys` keys
// each sent once the one before has come back and at least 6 ms after it
// (the modem hands the caller's keys to the port one a byte time, 4.2 ms at
// 2400 bit/s: a key sent sooner would time that pace, not the echo); the
// time from sending a key to receiving its echo in microseconds. nullptr,
// or the step that failed.
const char* EchoAtTheEditor(TelnetCaller& c, int warmUp, int keys, std::vector<double>& us);

// That many seconds of wall time, the caller (if any) kept reading meanwhile.
void LetTimePass(TelnetCaller* c, double seconds);
// CPU seconds per wall second the board uses over a stretch of that many
// seconds, the caller (if any) kept reading meanwhile.
double IdleCpu(BenchBoard& b, TelnetCaller* c, double seconds);
// One line of a figure: "name: value unit (target ...)".
void Report(const char* bench, const char* what, double value, const char* unit, const char* target, bool met);
// A line of a text file of `lines` lines, each `width` printable characters
// (CR LF ends), varied so that nothing compresses or repeats trivially.
std::string TextLines(int lines, int width, int seed = 0);
