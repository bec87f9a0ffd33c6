// Doors as the SysOp drops them in, run by the built board: a native door
// that is a shell script reads a line and answers on a login-like terminal,
// with a telnet caller and with a raw TCP client; a DOS door at a local
// call without a display says so and counts as not started; a DOS
// maintenance program runs headless at the first start; nothing a door
// started outlives its run.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "raw_caller.h"

namespace {

std::string TestDoor(const std::string& name) {
  std::ifstream in(std::string(QF_DOS_TEST_DOORS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The game as a shell script with its execute permission.
void InstallScriptGame(const BoardDir& dir, const std::string& script) {
  dir.Write("QF2.EXE", script);
  EXPECT_EQ(chmod((dir.Path() + "/QF2.EXE").c_str(), 0755), 0);
}

// A new caller registers and starts the game.
bool NewCallerStartsTheGame(TextStream& caller, const Pilot& p) {
  return LogOnAs(caller, p) && Register(caller, p) && Choose(caller, 'P');
}

template <class Client>
void ShellDoorAnswersALine() {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  InstallScriptGame(dir, "#!/bin/sh\nprintf 'Your name? '\nread name\necho \"Hello, $name.\"\necho \"$TERM $(stty size)\"\n");
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Client caller(board.Port());
  Pilot john = JohnSmith();
  ASSERT_TRUE(NewCallerStartsTheGame(caller, john));
  ASSERT_TRUE(caller.WaitFor("Your name? "));
  // The terminal echoes and edits the line (backspace erases); its end
  // comes as CR.
  caller.Send("Jonh");
  ASSERT_TRUE(caller.WaitFor("Jonh"));
  caller.Send("\b\bhn\r");
  // Each line end goes out as CR LF, and the door has an ANSI terminal of 80 x 25.
  ASSERT_TRUE(caller.WaitFor("\r\nHello, John.\r\nansi 25 80\r\n"));
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, john));
}

TEST(DoorTerminal, ShellScriptDoorReadsALineFromATelnetCaller) { ShellDoorAnswersALine<Caller>(); }

TEST(DoorTerminal, ShellScriptDoorReadsALineFromARawClient) { ShellDoorAnswersALine<RawCaller>(); }

TEST(DoorTerminal, DosDoorAtALocalCallWithoutADisplayIsNotStarted) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("QF2.EXE", TestDoor("UARTPOLL.COM"));
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  ASSERT_TRUE(LocalLogOnAsSysOp(board));
  ASSERT_TRUE(Choose(board, 'P'));
  ASSERT_TRUE(board.WaitFor(ConsoleMessage("DOS doors need a display for a local call: QF2.EXE not started")));
  ASSERT_TRUE(board.WaitFor("Transporters are non-functional!"));
  ASSERT_TRUE(board.WaitFor("Welcome back, sir."));
}

TEST(DoorTerminal, DosMaintenanceProgramRunsHeadlessAtTheFirstStart) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  dir.Write("QFMAINT.EXE", TestDoor("MAINTDOS.COM"));
  Board board(dir);
  ASSERT_TRUE(StartFreshBoard(board));
  EXPECT_EQ(dir.Read("TOPTEN.TXT"), "DOS MAINTENANCE:/M\r\n");
  EXPECT_NE(board.Received().find(ConsoleMessage("Maintenance program run")), std::string::npos);
}

// A process of the door's still running: its number is there and the
// process under it is still the door's sleep (not a stranger who got the
// number since).
bool StillRunning(const std::string& pidText) {
  const int pid = std::atoi(pidText.c_str());
  if (pid <= 0) return false;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string args(std::istreambuf_iterator<char>(cmdline), {});
  return args == std::string("sleep\0" "600\0", 10);
}

// A failed test leaves nothing running either.
void EndIfStillRunning(const std::string& pidText) {
  if (StillRunning(pidText)) kill(std::atoi(pidText.c_str()), SIGKILL);
}

// A door that leaves two children behind, both deaf to SIGHUP and SIGTERM,
// one in a session of its own, and ends: the caller is back at the board
// with neither left, and the log says two were ended.
TEST(DoorTerminal, NothingADoorStartedOutlivesItsRun) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  InstallScriptGame(dir,
                    "#!/bin/sh\n"
                    "trap '' HUP TERM\n"
                    "sleep 600 &\n"
                    "echo $! > plain.pid\n"
                    "setsid sh -c 'echo $$ > escaped.tmp; mv escaped.tmp escaped.pid; exec sleep 600' &\n"
                    "while [ ! -s escaped.pid ]; do sleep 0.1; done\n"
                    "echo 'Off you go.'\n");
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Caller caller(board.Port());
  Pilot john = JohnSmith();
  ASSERT_TRUE(NewCallerStartsTheGame(caller, john));
  ASSERT_TRUE(caller.WaitFor("Off you go."));
  const std::string plain = dir.Read("plain.pid"), escaped = dir.Read("escaped.pid");
  ASSERT_TRUE(StillRunning(plain) && StillRunning(escaped)) << plain << " " << escaped;
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
  EXPECT_FALSE(StillRunning(plain));
  EXPECT_FALSE(StillRunning(escaped));
  EndIfStillRunning(plain);
  EndIfStillRunning(escaped);
  EXPECT_NE(dir.Read("qfbbs.log").find(" door QF2.EXE left 2 processes running: ended\n"), std::string::npos)
      << dir.Read("qfbbs.log");
  ASSERT_TRUE(ToMenu(caller));
  ASSERT_TRUE(LogOff(caller, john));
}

// The board stopped by the service manager while a door runs: the door's
// child in a session of its own is asked to stop too, not only the door.
TEST(DoorTerminal, ABoardStoppedDuringADoorTakesWhatTheDoorStartedWithIt) {
  BoardDir dir;
  ASSERT_TRUE(dir.Ok());
  InstallScriptGame(dir,
                    "#!/bin/sh\n"
                    "setsid sh -c 'echo $$ > escaped.tmp; mv escaped.tmp escaped.pid; exec sleep 600' &\n"
                    "while [ ! -s escaped.pid ]; do sleep 0.1; done\n"
                    "echo 'In the game.'\n"
                    "exec sleep 600\n");
  Board board(dir, ConsoleMode::Plain, kFastConnect);
  ASSERT_TRUE(StartFreshBoard(board));
  Caller caller(board.Port());
  ASSERT_TRUE(NewCallerStartsTheGame(caller, JohnSmith()));
  ASSERT_TRUE(caller.WaitFor("In the game."));
  const std::string escaped = dir.Read("escaped.pid");
  ASSERT_TRUE(StillRunning(escaped)) << escaped;
  board.Signal(SIGTERM);
  board.WaitExit();
  EXPECT_EQ(board.EndSignal(), SIGTERM);
  // No longer the board's child: it ends on its own time, reaped by init.
  for (int i = 0; i < 100 && StillRunning(escaped); ++i) usleep(50000);
  EXPECT_FALSE(StillRunning(escaped));
  EndIfStillRunning(escaped);
}

}  // namespace
