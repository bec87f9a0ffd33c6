// DOS doors under the real dosbox: a caller plays a DOS QF2.EXE on his
// line, hangs up inside it, is hung up by a door that drops DTR, gets its
// last line, and sends 64 KiB of binary through it both ways; the emulator
// crashing leaves him at the board. Each with the three test doors: the
// UART polled, the UART on its interrupt, and int 14h through our FOSSIL
// driver.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "e2e_flows.h"
#include "e2e_support.h"

namespace {

// Private folders of DOS door runs for this board directory (their C:
// links to it) still in the temporary directory.
int PrivateFoldersLeft(const BoardDir& dir) {
  int n = 0;
  const char* t = std::getenv("TMPDIR");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(t && *t == '/' ? t : "/tmp", ec)) {
    if (e.path().filename().string().rfind("qfdos-", 0) != 0) continue;
    if (std::filesystem::read_symlink(e.path() / "c", ec) == dir.Path()) ++n;
  }
  return n;
}

// A board whose game is a DOS test door, with John Smith on file.
class DosDoorTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    std::string door = DosTestDoor(GetParam());
    ASSERT_FALSE(door.empty());
    dir.Write("QF2.EXE", door);
    board = std::make_unique<Board>(dir, ConsoleMode::Plain, kFastConnect);
    ASSERT_TRUE(StartFreshBoard(*board));
    Caller first(board->Port());
    ASSERT_TRUE(LogOnAs(first, john));
    ASSERT_TRUE(Register(first, john));
    ASSERT_TRUE(LogOff(first, john));
    ASSERT_TRUE(first.WaitClosed());
    ASSERT_TRUE(board->WaitFor(ConsoleMessage("Ready for calls")));
  }
  // A call by John into the door: the door has greeted him.
  bool IntoTheDoor(Caller& caller) {
    return LogOnAs(caller, john) && EnterPassword(caller, john) && Choose(caller, 'P') &&
           caller.WaitFor("Beaming you aboard your ship, sir.") && caller.WaitFor("HELLO JOHN\r\n");
  }
  bool BoardReady() {
    return board->WaitFor(ConsoleMessage("User disconnected")) && board->WaitFor(ConsoleMessage("Ready for calls"));
  }

  BoardDir dir;
  std::unique_ptr<Board> board;
  Pilot john = JohnSmith();
};

TEST_P(DosDoorTest, CallerPlaysHangsUpInsideAndTheNextCallerIsServed) {
  {
    Caller caller(board->Port());
    ASSERT_TRUE(IntoTheDoor(caller));
    caller.Send("abc");
    ASSERT_TRUE(caller.WaitFor("abc"));
    caller.Close();
  }
  ASSERT_TRUE(BoardReady());
  EXPECT_EQ(dir.Read("CARRIER.TXT"), "LOST\r\n");  // the door saw carrier drop

  Caller next(board->Port());
  ASSERT_TRUE(IntoTheDoor(next));
  // The door's last line, written the moment before it ends, still
  // reaches the caller.
  next.Send("\x1bL");
  ASSERT_TRUE(next.WaitFor("LAST JOHN\r\n"));
  ASSERT_TRUE(next.WaitFor("Welcome back, sir."));
  ASSERT_TRUE(ToMenu(next));
  ASSERT_TRUE(LogOff(next, john));
}

TEST_P(DosDoorTest, DoorDroppingDtrEndsTheCall) {
  Caller caller(board->Port());
  ASSERT_TRUE(IntoTheDoor(caller));
  caller.Send("\x1b" "D");
  ASSERT_TRUE(caller.WaitClosed());
  ASSERT_TRUE(BoardReady());
  EXPECT_EQ(caller.Received().find("Welcome back, sir."), std::string::npos);
}

TEST_P(DosDoorTest, BinaryPassesBothWaysIntact) {
  Caller caller(board->Port());
  ASSERT_TRUE(IntoTheDoor(caller));
  std::string data(65536, '\0');
  std::mt19937 random(11);
  // DEL is the one byte the telnet line changes on its way in: a caller's
  // erase key, which reaches the board (and its doors) as backspace.
  for (char& c : data) {
    do c = char(random() & 0xFF);
    while (c == '\x7f');
  }
  // On the telnet line a data CR goes as CR NUL (CR LF would be a line end).
  std::string wire;
  for (char c : data) {
    wire += c;
    if (c == '\r') wire += '\0';
  }
  size_t from = caller.Received().size();
  caller.Send("\x1b" "B");
  caller.Send(wire);
  caller.Send("\x1bQ");
  ASSERT_TRUE(caller.WaitFor("BYE JOHN\r\n", 60));
  std::string echoed = caller.Received().substr(from);
  echoed = echoed.substr(0, echoed.rfind("BYE JOHN\r\n"));
  ASSERT_EQ(echoed.size(), data.size());
  EXPECT_TRUE(echoed == data);
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
}

TEST_P(DosDoorTest, EmulatorCrashIsOneConsoleLineAndTheCallerIsBack) {
  Caller caller(board->Port());
  ASSERT_TRUE(IntoTheDoor(caller));
  caller.Send("\x1bX");
  ASSERT_TRUE(board->WaitFor(ConsoleMessage("DOS door QF2.EXE: DOSBox stopped: Exit to error:")));
  ASSERT_TRUE(caller.WaitFor("Welcome back, sir."));
  ASSERT_TRUE(ToMenu(caller));
  // DOSBox's own chatter never reached the SysOp's terminal.
  EXPECT_EQ(board->Received().find("DOSBox version"), std::string::npos);
  EXPECT_EQ(board->Received().find("CONFIG:"), std::string::npos);
}

TEST_P(DosDoorTest, BoardStoppedDuringTheDoorTakesDosboxWithIt) {
  Caller caller(board->Port());
  ASSERT_TRUE(IntoTheDoor(caller));
  caller.Send("\x1bH");  // the door would never end
  board->Signal(SIGTERM);
  board->WaitExit();
  EXPECT_FALSE(board->Running());
  // DOSBox got the stop too: the door's line closes, the caller with it.
  ASSERT_TRUE(caller.WaitClosed());
  for (int i = 0; i < 50 && PrivateFoldersLeft(dir) > 0; ++i) usleep(100000);
  EXPECT_EQ(PrivateFoldersLeft(dir), 0);
}

INSTANTIATE_TEST_SUITE_P(EachDoor, DosDoorTest, ::testing::Values("UARTPOLL.COM", "UARTIRQ.COM", "FOSSDOOR.COM"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

}  // namespace
