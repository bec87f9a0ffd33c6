// Whole-board runs for tests: the board's own main routine, started as the
// program starts it, in a child process on the virtual clock, with a
// scripted console as the SysOp and a scripted telephone line as the caller
// behind the real modem and UART.
//
//   BoardHarness b;                       // a fresh board directory
//   b.WriteFile("WELCOME.QFD", "Hi\r\n");
//   b.Console().WaitFor("System ready for calls").FunctionKey(3) ...;
//   b.Line().Calls().Sees("ANSI").Types("Y\r") ...;
//   BoardResult r = b.Run();
//   EXPECT_EQ(r.exitCode, 2);
//
// The scripts are set up in the test and played in the child; a run ends
// when the board halts, when its scripts fail, or when the machine sits idle
// for the stuck limit. The child's state never leaks into the next test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modem/modem_options.h"
#include "pc/pc_options.h"
#include "support/script_console.h"
#include "support/scripted_line.h"

struct BoardResult {
  int exitCode = -1;      // the board's exit code; -1 when it did not halt
  std::string console;    // the console window's transcript
  std::string caller;     // what the caller was sent during the last call
  std::string screen;     // the 25 rows at the end
  std::string failure;    // why the run did not end as the scripts said
  int64_t virtualUs = 0;  // virtual time at the end
};

class BoardHarness {
 public:
  BoardHarness();
  ~BoardHarness();

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // The scripts of the next run; each Run starts the next with fresh ones.
  ScriptConsole& Console() { return *console_; }
  ScriptedLine& Line() { return *line_; }
  ModemOptions& Modem() { return modem_; }
  PcOptions& Pc() { return pc_; }
  // The board's command line after the program name.
  void Args(std::vector<std::string> args) { args_ = std::move(args); }
  // Wall-clock time at the start (microseconds since 1970, UTC).
  void StartAt(int64_t wallEpochUs) { epochUs_ = wallEpochUs; }
  void StuckAfterSeconds(int s) { stuckSeconds_ = s; }

  // Make a board directory as a first start would leave it, without the
  // dialogue: the SysOp "SYSTEM OPERATOR" with the given password, the
  // configuration, maintenance already run today, the message and comment
  // files.
  void SetUpBoard(const std::string& sysopPassword = "SECRET", bool voiceValidation = false, bool speakerOn = false);

  BoardResult Run();

 private:
  void FreshScripts();
  std::string dir_;
  std::unique_ptr<ScriptConsole> console_;
  std::unique_ptr<ScriptedLine> line_;
  ModemOptions modem_;
  PcOptions pc_;
  std::vector<std::string> args_;
  int64_t epochUs_;
  int stuckSeconds_ = 3600;
};

// 1994-03-03 09:05:00 UTC, a Thursday: the harness's default start.
constexpr int64_t kHarnessEpochUs = 762685500LL * 1000000;
