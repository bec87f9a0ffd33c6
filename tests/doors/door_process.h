// Runs a built door program in a scratch directory on a pseudo-terminal, the
// way the board hands it a caller, and plays the caller's side.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// A fresh directory under the test temp folder, removed again by the destructor.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::string dir;
};

struct DoorProcess {
  pid_t pid = -1;
  int master = -1;      // the caller's end of the pty
  std::string output;   // everything the program wrote so far
  std::size_t seen = 0; // how much of output the test has looked at
};

// Starts QF_DOORS_DIR/program in dir with the arguments.
DoorProcess StartDoor(const std::string& dir, const std::string& program, const std::vector<std::string>& args = {});
// Reads until the output after `seen` contains text; true when it does. Moves `seen` past it.
bool ReadUntil(DoorProcess& door, std::string_view text, int timeoutMs = 10000);
// Reads until the program waits with one of the prompts ending its output;
// returns that prompt, or "" when the program ended or took too long.
std::string ReadPrompt(DoorProcess& door, const std::vector<std::string>& prompts, int timeoutMs = 10000);
void SendKeys(DoorProcess& door, std::string_view keys);
// The caller hangs up: the pty's caller end closes.
void HangUp(DoorProcess& door);
// Waits for the program to end (draining its output meanwhile); its wait
// status, or -1 when it had to be killed after the timeout.
int WaitExit(DoorProcess& door, int timeoutMs = 10000);
