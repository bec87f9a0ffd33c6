// The built door programs run on a pseudo-terminal as the board runs them:
// greeting, play, the score on file, hang-up, time up, the editor, the second
// game and the daily run.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door_process.h"
#include "doors/game_files.h"

namespace {

std::string Dorinfo(const std::string& ansi, const std::string& minutes) {
  return "STARPORT BBS\r\nJANE\r\nDOE\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nDALLAS, TX\r\n" + ansi +
         "\r\n100\r\n" + minutes + "\r\n";
}

// A line feed needs a carriage return right before it; one at the very start of the output fails
// too, and i == 0 is tested first so that out[i - 1] stays inside the string.
bool EveryLineEndsCrLf(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) return false;
  return true;
}

// WaitExit gives -1 for a program that had to be killed, which must be sorted out before the wait
// macros read the status. Death by a signal counts as a failure as well as a non-zero exit code.
bool EndedNormally(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Endings of the places where the game waits for a key; ReadPrompt compares them with the end of
// the output, so a part of the prompt is enough.
const std::vector<std::string> kGamePrompts = {"Command: ", "un: ", "): ", "return to the board..."};

// Plays the prompts as they come: `warps` warps, then quit; torpedoes and
// lasers in a fight, leave every starport. Returns the last prompt seen.
std::string PlayPatrol(DoorProcess& door, int warps) {
  // The bound keeps a game that never comes to its end from holding the test; running out gives
  // "", like a program that ended or went silent.
  for (int steps = 0; steps < 200; ++steps) {
    std::string prompt = ReadPrompt(door, kGamePrompts);
    // With warps = 3 the count goes 3, 2, 1 for three warps, and then 0 sends Q.
    if (prompt == "Command: ") SendKeys(door, warps-- > 0 ? "w\r\n" : "Q");  // CR LF after a key is no key
    else if (prompt == "un: ") SendKeys(door, steps % 2 ? "T" : "f");
    else if (prompt == "): ") SendKeys(door, "L");
    else return prompt;
  }
  return "";
}

TEST(Quasarfall, GreetsTheCallerPlaysAndFilesTheScore) {
  ScratchDir dir;
  dir.Write("DORINFO1.DEF", Dorinfo("1", "30"));
  DoorProcess door = StartDoor(dir.dir, "QF2.EXE");
  ASSERT_TRUE(ReadUntil(door, "Welcome aboard, Captain JOHN SMITH!"));
  EXPECT_NE(door.output.find("\x1b[1;33m"), std::string::npos) << "ANSI colour asked for in line 10";

  ASSERT_EQ(PlayPatrol(door, 3), "return to the board...");
  std::size_t at = door.output.find("Final score: ");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "Final score: "; stol stops at the first character after the digits.
  long shown = std::stol(door.output.substr(at + 13));
  EXPECT_TRUE(EveryLineEndsCrLf(door.output));
  SendKeys(door, "\r");
  EXPECT_TRUE(EndedNormally(WaitExit(door)));

  std::vector<PlayerRecord> pilots = LoadPlayers(dir.Path("QFPLAYER.DAT"));
  ASSERT_EQ(pilots.size(), 1u);
  EXPECT_EQ(pilots[0].name, "JOHN SMITH");
  EXPECT_EQ(pilots[0].score, shown);
  EXPECT_EQ(pilots[0].rounds, 1);
  std::vector<std::string> events = LoadEvents(dir.Path("QFEVENTS.DAT"));
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events[0].find("JOHN SMITH joined the Quasarfall fleet."), std::string::npos);
  EXPECT_EQ(dir.Read("DORINFO1.DEF"), Dorinfo("1", "30")) << "the board's file is left alone";

  // A second patrol adds to the same pilot.
  DoorProcess again = StartDoor(dir.dir, "QF2.EXE");
  ASSERT_TRUE(ReadUntil(again, "Your record: " + std::to_string(shown) + " points in 1 patrols"));
  ASSERT_EQ(PlayPatrol(again, 1), "return to the board...");
  SendKeys(again, "x");
  EXPECT_TRUE(EndedNormally(WaitExit(again)));
  pilots = LoadPlayers(dir.Path("QFPLAYER.DAT"));
  ASSERT_EQ(pilots.size(), 1u);
  EXPECT_EQ(pilots[0].rounds, 2);
  // Scores add up over patrols, but a short one may gain nothing, hence not less rather than more.
  EXPECT_GE(pilots[0].score, shown);
}

TEST(Quasarfall, CallerWhoHangsUpEndsTheGameQuietlyWithTheFileWhole) {
  ScratchDir dir;
  dir.Write("DORINFO1.DEF", Dorinfo("0", "30"));
  // A pilot file that cannot be read must not stop the game: it plays on, and the file is replaced
  // by one with a single good record.
  dir.Write("QFPLAYER.DAT", "damaged\x01\xff\n");
  DoorProcess door = StartDoor(dir.dir, "QF2.EXE");
  ASSERT_EQ(ReadPrompt(door, kGamePrompts), "Command: ");
  EXPECT_EQ(door.output.find('\x1b'), std::string::npos) << "no ANSI without line 10 saying so";
  SendKeys(door, "W");
  ASSERT_NE(ReadPrompt(door, kGamePrompts), "");
  HangUp(door);
  // The closed line must lead to a regular exit with code 0, not to death by the hang-up signal.
  EXPECT_TRUE(EndedNormally(WaitExit(door)));

  std::vector<PlayerRecord> pilots = LoadPlayers(dir.Path("QFPLAYER.DAT"));
  ASSERT_EQ(pilots.size(), 1u);
  EXPECT_EQ(pilots[0].name, "JOHN SMITH");
  EXPECT_EQ(pilots[0].rounds, 1);
  EXPECT_FALSE(dir.Has("QFPLAYER.DAT.tmp"));
}

TEST(Quasarfall, NoTimeLeftEndsTheRoundAtOnceAndAMissingDoorFileStillPlays) {
  ScratchDir dir;
  dir.Write("DORINFO1.DEF", Dorinfo("0", "0"));
  DoorProcess door = StartDoor(dir.dir, "QF2.EXE");
  EXPECT_TRUE(ReadUntil(door, "Your time is up, Captain!"));
  // No key is sent: with no minutes left the game must end without waiting for one.
  EXPECT_TRUE(EndedNormally(WaitExit(door)));
  EXPECT_FALSE(dir.Has("QFPLAYER.DAT")) << "no patrol flown, nothing to record";

  ScratchDir bare;
  DoorProcess stranger = StartDoor(bare.dir, "QF2.EXE");
  EXPECT_TRUE(ReadUntil(stranger, "Captain UNKNOWN PILOT!"));
  ASSERT_EQ(ReadPrompt(stranger, kGamePrompts), "Command: ");
  SendKeys(stranger, "Q");
  ASSERT_TRUE(ReadUntil(stranger, "return to the board..."));
  SendKeys(stranger, "\r");
  EXPECT_TRUE(EndedNormally(WaitExit(stranger)));
  EXPECT_FALSE(bare.Has("DORINFO1.DEF"));
}

TEST(Editor, ListsPilotsAndResetsTheOneChosen) {
  ScratchDir dir;
  dir.Write("DORINFO1.DEF", Dorinfo("0", "30"));
  // The order here gives the editor's numbers: ANN LEE, the second, is chosen with 2.
  std::vector<PlayerRecord> pilots(2);
  pilots[0].name = "JOHN SMITH";
  pilots[0].score = 1200;
  pilots[0].rounds = 3;
  pilots[1].name = "ANN LEE";
  pilots[1].score = 700;
  pilots[1].rounds = 2;
  pilots[1].kills = 4;
  ASSERT_TRUE(SavePlayers(pilots, dir.Path("QFPLAYER.DAT")));

  DoorProcess door = StartDoor(dir.dir, "QFEDIT.EXE");
  ASSERT_TRUE(ReadUntil(door, "2 pilots on file."));
  ASSERT_TRUE(ReadUntil(door, "uit: "));
  SendKeys(door, "l");
  ASSERT_TRUE(ReadUntil(door, "JOHN SMITH"));
  ASSERT_TRUE(ReadUntil(door, "ANN LEE"));
  ASSERT_TRUE(ReadUntil(door, "uit: "));
  SendKeys(door, "R");
  ASSERT_TRUE(ReadUntil(door, "cancel): "));
  // The backspace takes the 9 away and leaves 2. The line feed after the return must not answer
  // the Y/N question that follows.
  SendKeys(door, "9\b2\r\n");  // a slip, put right with backspace
  ASSERT_TRUE(ReadUntil(door, "Reset ANN LEE to no score? (Y/N) "));
  SendKeys(door, "y");
  ASSERT_TRUE(ReadUntil(door, "Saved."));
  ASSERT_TRUE(ReadUntil(door, "uit: "));
  SendKeys(door, "Q");
  EXPECT_TRUE(EndedNormally(WaitExit(door)));

  std::vector<PlayerRecord> back = LoadPlayers(dir.Path("QFPLAYER.DAT"));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].score, 1200);
  EXPECT_EQ(back[1].name, "ANN LEE");
  EXPECT_EQ(back[1].score, 0);
  EXPECT_EQ(back[1].kills, 0);
  EXPECT_NE(dir.Read("TOPTEN.TXT").find("JOHN SMITH"), std::string::npos) << "rankings follow the reset";
  EXPECT_EQ(dir.Read("TOPTEN.TXT").find("ANN LEE"), std::string::npos);
}

// One pilot is one pilot, at the welcome and at the reset of all.
TEST(Editor, CountsOnePilotInTheSingular) {
  ScratchDir dir;
  dir.Write("DORINFO1.DEF", Dorinfo("0", "30"));
  std::vector<PlayerRecord> pilots(1);
  pilots[0].name = "JOHN SMITH";
  pilots[0].score = 1200;
  ASSERT_TRUE(SavePlayers(pilots, dir.Path("QFPLAYER.DAT")));
  DoorProcess door = StartDoor(dir.dir, "QFEDIT.EXE");
  // The ". " in front pins the number to exactly 1, and the blank after pilot rules out "pilots".
  ASSERT_TRUE(ReadUntil(door, ". 1 pilot on file."));
  ASSERT_TRUE(ReadUntil(door, "uit: "));
  SendKeys(door, "A");
  ASSERT_TRUE(ReadUntil(door, "Reset ALL 1 pilot? (Y/N) "));
  SendKeys(door, "n");
  ASSERT_TRUE(ReadUntil(door, "uit: "));
  SendKeys(door, "Q");
  EXPECT_TRUE(EndedNormally(WaitExit(door)));
}

// This game gets no door file: the first argument is ! and the speed, or !LOCA at the local
// console, and the others are joined with blanks into a name, whether two words or three.
TEST(VrexWars, TakesTheCallerFromItsCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string greeting;
  };
  const std::vector<Case> cases = {
      {{"!LOCA", "JOHN", "SMITH"}, "Commander JOHN SMITH. Link up at the local console."},
      {{"!0300", "MARY", "ANN", "LEE"}, "Commander MARY ANN LEE. Link up at 300 baud."},
      {{}, "Commander UNKNOWN PILOT."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    ScratchDir dir;
    DoorProcess door = StartDoor(dir.dir, "VREX_PGM.EXE", c.args);
    ASSERT_TRUE(ReadUntil(door, c.greeting));
    ASSERT_TRUE(ReadUntil(door, "[Q]uit: "));
    SendKeys(door, "q");
    ASSERT_TRUE(ReadUntil(door, "return to the board..."));
    SendKeys(door, "\r");
    EXPECT_TRUE(EndedNormally(WaitExit(door)));
  }
}

TEST(VrexWars, CallerWhoHangsUpEndsItQuietly) {
  ScratchDir dir;
  DoorProcess door = StartDoor(dir.dir, "VREX_PGM.EXE", {"!2400", "JOHN", "SMITH"});
  ASSERT_TRUE(ReadUntil(door, "[Q]uit: "));
  HangUp(door);
  EXPECT_TRUE(EndedNormally(WaitExit(door)));
}

TEST(Maintenance, WritesRankingsAndNewsThenEmptiesTheEvents) {
  ScratchDir dir;
  std::vector<PlayerRecord> pilots(1);
  pilots[0].name = "JOHN SMITH";
  pilots[0].score = 1200;
  pilots[0].rounds = 3;
  ASSERT_TRUE(SavePlayers(pilots, dir.Path("QFPLAYER.DAT")));
  ASSERT_TRUE(AppendEvent("JOHN SMITH destroyed a Vrexian cruiser in sector 7.", dir.Path("QFEVENTS.DAT")));

  // Without /M the program explains itself, ends with a code other than 0 and leaves the files
  // alone, the events included.
  DoorProcess usage = StartDoor(dir.dir, "QFMAINT.EXE");
  EXPECT_TRUE(ReadUntil(usage, "Usage: QFMAINT /M"));
  int status = WaitExit(usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_FALSE(dir.Has("TOPTEN.TXT"));
  EXPECT_TRUE(dir.Has("QFEVENTS.DAT"));

  DoorProcess run = StartDoor(dir.dir, "QFMAINT.EXE", {"/M"});
  EXPECT_TRUE(EndedNormally(WaitExit(run)));
  EXPECT_NE(dir.Read("TOPTEN.TXT").find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(dir.Read("QFMESG.DAT").find("JOHN SMITH destroyed a Vrexian cruiser in sector 7."), std::string::npos);
  // The events are gone once they are in the news, so the next day's run cannot print them twice.
  EXPECT_FALSE(dir.Has("QFEVENTS.DAT"));

  // The next day without events: a quiet edition, and a damaged pilot file ranks nobody.
  dir.Write("QFPLAYER.DAT", std::string("\x00\xff garbage", 10));
  DoorProcess next = StartDoor(dir.dir, "QFMAINT.EXE", {"/M"});
  EXPECT_TRUE(EndedNormally(WaitExit(next)));
  EXPECT_NE(dir.Read("QFMESG.DAT").find("All quiet"), std::string::npos);
  EXPECT_NE(dir.Read("TOPTEN.TXT").find("No pilot has flown"), std::string::npos);
}

TEST(PrepareBoard, InstallsTheDoorsAndOnlyTheMissingScreens) {
  ScratchDir dir;
  std::string board = dir.Path("board");
  // Paths stand in single quotes because the shell would split them at blanks. The script takes
  // the build directory, one above the doors, and the board directory, which the first run has to
  // create.
  std::string command = std::string("'") + QF_SOURCE_DIR + "/scripts/prepare-board.sh' '" + QF_DOORS_DIR + "/..' '" +
                        board + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"QF2.EXE", "QFEDIT.EXE", "VREX_PGM.EXE", "QFMAINT.EXE", "PREFILE.QFD", "WELCOME.QFD",
                           "BULLETIN.QFD", "GOODBYE.QFD", "EMERGNCY.QFD"})
    EXPECT_TRUE(dir.Has(std::string("board/") + name)) << name;

  // A changed screen, a data file and a removed screen: the second run may bring back just the
  // last.
  dir.Write("board/WELCOME.QFD", "the SysOp's own\r\n");
  dir.Write("board/USERS.QFD", "data");
  std::filesystem::remove(board + "/GOODBYE.QFD");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.Read("board/WELCOME.QFD"), "the SysOp's own\r\n");
  EXPECT_EQ(dir.Read("board/USERS.QFD"), "data");
  EXPECT_TRUE(dir.Has("board/GOODBYE.QFD"));

  // Doors older than the build: a stand-in is refreshed, the SysOp's own
  // door put in its place is kept however old it is.
  const std::string built = dir.Read("board/QFMAINT.EXE");
  dir.Write("board/QF2.EXE", "#!/bin/sh\necho the real game\n");
  // The text in front changes the bytes, so a refreshed file can be told from this one, while the
  // rest is still the built program.
  dir.Write("board/QFMAINT.EXE", "an older build of " + built);
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // Set after the writes, which would make the files new again. Both get the same age, so age
  // alone cannot decide which one is replaced.
  for (const char* name : {"QF2.EXE", "QFMAINT.EXE"}) std::filesystem::last_write_time(board + "/" + name, longAgo);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.Read("board/QF2.EXE"), "#!/bin/sh\necho the real game\n");
  // Compared with == so that a failure does not print a whole program.
  EXPECT_TRUE(dir.Read("board/QFMAINT.EXE") == built);
}

}  // namespace
