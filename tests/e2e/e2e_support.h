// What the end-to-end tests drive: the built board program in a board
// directory of its own, run under a pseudo-terminal that stands for the
// SysOp's console, and callers on 127.0.0.1 that speak telnet to the modem.
//
//   BoardDir dir;                 // a temporary directory with the doors
//   Board board(dir);             // qfbbs --console=plain on a free port
//   ASSERT_TRUE(board.Start());
//   ASSERT_TRUE(AnswerFirstStart(board));
//   Caller caller(board.Port());
//   ASSERT_TRUE(caller.WaitFor("ANSI graphics?"));
//
// Every wait is for a text on the real clock with a generous limit; a wait
// that runs out fails the test with the tail of what arrived. The board's
// process group is killed when its Board goes, whatever the test did.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "screen_model.h"
#include "support/ready_board.h"
#include "support/telnet_client.h"

constexpr int kWaitSeconds = 20;

// Where the board program and the door programs were built: the build
// folder of this test, or QF_E2E_BINARY_DIR when that is set.
std::string BuildDir();

// A temporary board directory, made ready as a SysOp makes one (the door
// programs and the sample screens), removed with everything in it at the end.
class BoardDir {
 public:
  BoardDir();
  ~BoardDir();
  BoardDir(const BoardDir&) = delete;
  BoardDir& operator=(const BoardDir&) = delete;

  const std::string& Path() const { return path_; }
  bool Ok() const { return ok_; }
  // The whole file; empty when it is missing.
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  bool Has(const std::string& name) const;

 private:
  std::string path_;
  bool ok_ = false;
};

// A byte stream that a test waits on: what the board's console or a caller
// received, with a mark behind the last text waited for.
class TextStream {
 public:
  TextStream();
  virtual ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Waits until the text arrives after the mark and moves the mark behind it.
  bool WaitFor(std::string_view text, int seconds = kWaitSeconds);
  // Waits for the first of the texts to arrive after the mark; its index, or
  // -1 when none came in time.
  int WaitForAny(const std::vector<std::string>& texts, int seconds = kWaitSeconds);
  // Types the text a key at a time, each sent only once the previous one
  // has been echoed (an asterisk when masked): the board drops a key that
  // arrives while it is still writing the echo of the one before.
  bool Type(std::string_view text, bool masked = false);
  // Type, then Enter.
  bool Line(std::string_view text, bool masked = false);
  // One key, pressed as a person would press it.
  void Key(std::string_view key);

  virtual void Send(std::string_view bytes) = 0;

  // Everything received so far.
  const std::string& Received() const { return seen_; }

 protected:
  // Takes what has arrived here, waiting at most ms for something, after
  // taking in what every other stream has (a board blocks when nobody reads
  // its console); false once the other side is gone and nothing more can come.
  bool Pump(int ms);
  // Takes what has arrived on this stream alone, waiting at most ms.
  virtual bool Read(int ms) = 0;
  // Called before each key is pressed.
  virtual void BeforeKey() {}
  virtual std::string Name() const = 0;
  // What a failure message shows of the stream.
  virtual std::string Shown() const;
  void Fail(const std::string& what) const;

  std::string seen_;
  size_t mark_ = 0;
  bool utf8_ = false;  // the stream is UTF-8 text (the console), not PC bytes
};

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
  // argument "--web" puts the web page on a free port as well.
  bool Start();
  int Port() const { return port_; }
  int WebPort() const { return webPort_; }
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
  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1;
  int exitStatus_ = -1;  // wait status once reaped
  bool reaped_ = false;
  ScreenModel screen_;
  termios original_{};
};

// A caller on the board's telephone line: a TCP connection that answers
// the modem's telnet offers (binary, echo by the server, no go-ahead) and
// refuses all others, and that sees the data bytes without the telnet
// commands.
class Caller : public TextStream {
 public:
  explicit Caller(int port);
  ~Caller() override;

  void Send(std::string_view bytes) override;
  // Hangs up.
  void Close();
  // Waits for the board to end the connection.
  bool WaitClosed(int seconds = kWaitSeconds);

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "caller"; }

 private:
  void SendWire(const std::string& wire);

  int fd_ = -1;
  bool eof_ = false;
  TelnetClient telnet_;
};

// A program run to its end with its output (standard output and error
// together) as the stream, in its own process group, killed if still
// running when it goes. Waiting on it keeps the other streams drained.
// Its standard input holds input, then ends.
class Program : public TextStream {
 public:
  Program(const std::vector<std::string>& argv, const std::string& dir, const std::string& input = "");
  ~Program() override;

  void Send(std::string_view) override {}
  // Its exit code, or -1 when it ended by a signal or did not end in time.
  int WaitExit(int seconds = 120);

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

// A caller in a real browser: Debian's chromium, headless, driven through
// puppeteer-core by tests/e2e/web/browser_caller.js, on the board's web
// page. The stream is what the page's terminal is sent (UTF-8), without
// its colour sequences (the page's cells tell the colours); keys are
// pressed on the page as a person presses them.
class BrowserCaller : public TextStream {
 public:
  // Why the browser test cannot run here (no browser, no node, no
  // puppeteer-core in the build), or empty when it can.
  static std::string Missing();

  // Opens url in a window of the default size, or of window "WIDTHxHEIGHT"
  // in CSS pixels, "WIDTHxHEIGHTxphone" for a phone's touch screen; Ready()
  // tells whether the page came up.
  BrowserCaller(const std::string& url, const std::string& profileDir, const std::string& window = "");
  ~BrowserCaller() override;
  bool Ready() const { return ready_; }

  void Send(std::string_view bytes) override;
  // Waits until the page's status line reads text.
  bool WaitStatus(std::string_view text, int seconds = kWaitSeconds);
  // The server's text messages to the page so far ("ring", "connect 2400").
  const std::vector<std::string>& Messages() const { return messages_; }
  bool SocketClosed() const { return closed_; }

  // What the driver answers (see browser_caller.js); empty when it did not.
  std::string Status();
  // The terminal's rows as shown, UTF-8.
  std::vector<std::string> ScreenRows();
  // Palette colour and drawn colour ("#rrggbb") of each cell showing glyph.
  std::vector<std::pair<int, std::string>> Cells(std::string_view glyph);
  // "<status> <length> <type>" for each path fetched by the page.
  std::vector<std::string> Files(const std::vector<std::string>& paths);
  // How many requests went to another host.
  int ForeignRequests();
  bool Screenshot(const std::string& path);
  void Click(const std::string& selector);
  // The window resized, in CSS pixels.
  bool SetViewport(int width, int height);
  // How the terminal sits in the window (see browser_caller.js's "fit"):
  // font, cols, rows, screenInside, nextFits, ... by name; empty when the
  // driver did not answer.
  std::map<std::string, double> Fit();
  // A finger's tap on the element; the class of what then has the keys.
  std::string Tap(const std::string& selector);
  std::string Title();

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "browser"; }

 private:
  // Sends a command and waits for the first line starting with answer.
  std::string Ask(const std::string& command, const std::string& answer, int seconds = kWaitSeconds);
  void Command(const std::string& line);
  void TakeLine(const std::string& line);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
  bool closed_ = false;
  bool gone_ = false;
  int escape_ = 0;  // in a sequence: 1 after ESC, 2 after ESC [
  std::string partial_;
  std::vector<std::string> replies_;
  std::vector<std::string> messages_;
};
