// The board program as an end-to-end test runs it: in a board directory,
// its console on a pseudo-terminal.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "board_dir.h"
#include "screen_model.h"
#include "text_stream.h"

enum class ConsoleMode { Plain, Tty };

// The board program started in a board directory, its console on a
// pseudo-terminal of 80 x 25 (terminal type "screen"). The stream is what
// the board writes there: the console's text in plain mode; in tty mode the
// drawing, which the screen model turns into the screen the SysOp sees.
class Board : public TextStream {
 public:
  Board(const BoardDir& dir, ConsoleMode mode = ConsoleMode::Plain, std::vector<std::string> args = {});
  ~Board() override;

  // Starts the board with its modem on a free port (another port when the
  // one picked was taken meanwhile); false when it would not start. An
  // argument "--web" puts the web page on a free port as well, "--ssh" the
  // SSH line, "--raw" the raw line.
  bool Start();
  int Port() const { return port_; }
  int WebPort() const { return webPort_; }
  int SshPort() const { return sshPort_; }
  int RawPort() const { return rawPort_; }
  ConsoleMode Mode() const { return mode_; }
  bool Running();
  // Waits for the program to end: its exit code, or -1 when it did not end
  // in time (or ended by a signal).
  int WaitExit(int seconds = kWaitSeconds);
  // Kills the board's process group and reaps the board.
  void Kill();
  // Sends a signal to the board program alone; after WaitExit, the signal
  // that ended it (0 when it exited).
  void Signal(int sig);
  int EndSignal() const { return reaped_ && WIFSIGNALED(exitStatus_) ? WTERMSIG(exitStatus_) : 0; }

  void Send(std::string_view bytes) override;
  // The console's function key n (1 to 6) as an xterm-style terminal sends it,
  // pressed as a key.
  void FunctionKey(int n);

  // Changes the console terminal's size (the board is told by SIGWINCH); the
  // screen model starts afresh at the new size.
  void Resize(int rows, int cols);
  // Tty mode: the screen as drawn so far, and a wait for a text on it.
  const ScreenModel& Screen() const { return screen_; }
  bool WaitForScreen(std::string_view text, int seconds = kWaitSeconds);
  // The terminal modes of the console's pseudo-terminal now, and as they
  // were before the board started.
  termios ConsoleModes() const;
  const termios& OriginalConsoleModes() const { return original_; }

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "board console"; }
  std::string Shown() const override;
  // The board reads the console's keys between the characters it writes,
  // and a key that comes while it is still writing a text is taken as a
  // hot key or an abort key, not as input: a SysOp at the keyboard leaves
  // a moment between keys, and so does the test.
  void BeforeKey() override;

 private:
  bool Spawn();

  const BoardDir& dir_;
  ConsoleMode mode_;
  std::vector<std::string> args_;
  int port_ = 0;
  int webPort_ = 0;
  int sshPort_ = 0;
  int rawPort_ = 0;
  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1;
  int exitStatus_ = -1;  // wait status once reaped
  bool reaped_ = false;
  ScreenModel screen_;
  termios original_{};
};
