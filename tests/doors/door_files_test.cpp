// The door information file, the pilots file and the event file: reading
// good, short and damaged input, and writing what reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_process.h"
#include "doors/dorinfo.h"
#include "doors/game_files.h"

namespace {

using namespace std::string_literals;

const char kGoodDorinfo[] =
    "STARPORT BBS\r\nJANE\r\nDOE\r\nCOM2\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nDALLAS, TX\r\n1\r\n100\r\n45\r\n";

TEST(DoorInfo, ReadsAllTwelveLines) {
  // Numbers are taken out of their surrounding text: COM2 gives port 2, and "2400 BAUD,N,8,1"
  // gives 2400. The 1 in the tenth line turns ANSI on.
  DoorInfo info = ParseDoorInfo(kGoodDorinfo);
  EXPECT_EQ(info.linesRead, 12);
  EXPECT_EQ(info.boardName, "STARPORT BBS");
  EXPECT_EQ(info.sysOpFirstName, "JANE");
  EXPECT_EQ(info.sysOpLastName, "DOE");
  EXPECT_EQ(info.comPort, 2);
  EXPECT_EQ(info.baud, 2400);
  EXPECT_EQ(info.firstName, "JOHN");
  EXPECT_EQ(info.lastName, "SMITH");
  EXPECT_EQ(info.location, "DALLAS, TX");
  EXPECT_TRUE(info.ansi);
  EXPECT_EQ(info.security, 100);
  EXPECT_EQ(info.minutes, 45);
}

// A bad or missing line costs only its own value: the time falls back to kDefaultMinutes, the port
// to 0 and ANSI to off, while the sound lines around it still count.
TEST(DoorInfo, ShortAndDamagedFilesFallBackLineByLine) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string first, last;
    bool ansi;
    int minutes;
    int comPort;
  };
  // Names are trimmed, raised to upper case and freed of control bytes and colour codes. Only the
  // escape byte itself is removed, so the printable rest of its sequence stays as "[31M". The byte
  // 0x1A ends the file at once: "SM" is kept as the last name and the later lines are lost, so
  // ANSI is off and the time is the default, but the port read before it stands. A time of
  // 99999999999 is held at kMostMinutes.
  const std::vector<Case> cases = {
      {"empty file", "", "", "", false, kDefaultMinutes, 0},
      {"stops after the names", "B\r\nS\r\nO\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n", "JOHN", "SMITH", false,
       kDefaultMinutes, 0},
      {"last line without CR LF", "B\r\nS\r\nO\r\nCOM1\r\n300 BAUD,N,8,1\r\n0\r\nann\r\nlee\r\nX\r\n1\r\n100\r\n12",
       "ANN", "LEE", true, 12, 1},
      {"bare LF line ends", "B\nS\nO\nCOM1\n1200 BAUD,N,8,1\n0\nJOHN\nSMITH\nX\n0\n100\n20\n", "JOHN", "SMITH", false,
       20, 1},
      {"garbage numbers", "B\r\nS\r\nO\r\nCOMX\r\nfast\r\n0\r\nJOHN\r\nSMITH\r\nX\r\nyes\r\nhigh\r\nlots\r\n", "JOHN",
       "SMITH", false, kDefaultMinutes, 0},
      {"huge time allowed", "B\r\nS\r\nO\r\nCOM1\r\n0\r\n0\r\nA\r\nB\r\nX\r\n 1 \r\n100\r\n99999999999\r\n", "A", "B",
       true, kMostMinutes, 1},
      {"control bytes and colour codes in names",
       "B\r\nS\r\nO\r\nCOM1\r\n0\r\n0\r\n\x8c jo\x01hn\t \r\n\x1b[31msmith\r\nX\r\n0\r\n100\r\n5\r\n", "JOHN", "[31MSMITH",
       false, 5, 1},
      {"end-of-file byte", "B\r\nS\r\nO\r\nCOM1\r\n0\r\n0\r\nJOHN\r\nSM\x1aITH\r\nX\r\n1\r\n100\r\n5\r\n", "JOHN", "SM",
       false, kDefaultMinutes, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorInfo info = ParseDoorInfo(c.bytes);
    EXPECT_EQ(info.firstName, c.first);
    EXPECT_EQ(info.lastName, c.last);
    EXPECT_EQ(info.ansi, c.ansi);
    EXPECT_EQ(info.minutes, c.minutes);
    EXPECT_EQ(info.comPort, c.comPort);
  }
}

// A missing file is no error and reads like an empty one. PlayerName joins the parts that are not
// blank and falls back to a fixed name when both are, so a pilot always has a name to be filed
// under.
TEST(DoorInfo, MissingFileGivesDefaultsAndAnUnknownPilot) {
  ScratchDir dir;
  DoorInfo info = ReadDoorInfo(dir.Path("DORINFO1.DEF"));
  EXPECT_EQ(info.linesRead, 0);
  EXPECT_EQ(info.minutes, kDefaultMinutes);
  EXPECT_EQ(PlayerName(info.firstName, info.lastName), "UNKNOWN PILOT");
  EXPECT_EQ(PlayerName("john", ""), "JOHN");
  EXPECT_EQ(PlayerName(" ", "smith"), "SMITH");
  EXPECT_EQ(CleanName(std::string(300, 'x')).size(), kNameLength);
}

PlayerRecord Pilot(std::string name, long score, long rounds, long kills, long best, std::string date) {
  PlayerRecord p;
  p.name = std::move(name);
  p.score = score;
  p.rounds = rounds;
  p.kills = kills;
  p.bestRound = best;
  p.lastPlayed = std::move(date);
  return p;
}

void ExpectSamePilots(const std::vector<PlayerRecord>& got, const std::vector<PlayerRecord>& want) {
  // Stops before the loop when the sizes differ, so the index can't run past the shorter list. The
  // order of the pilots counts too.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].score, want[i].score);
    EXPECT_EQ(got[i].rounds, want[i].rounds);
    EXPECT_EQ(got[i].kills, want[i].kills);
    EXPECT_EQ(got[i].bestRound, want[i].bestRound);
    EXPECT_EQ(got[i].lastPlayed, want[i].lastPlayed);
  }
}

TEST(PlayerFile, SavedPilotsLoadBackAndNoTemporaryFileStays) {
  ScratchDir dir;
  // The second pilot has an empty date, which must survive as an empty last field. The third has
  // very large numbers that must load back whole.
  std::vector<PlayerRecord> pilots = {Pilot("JOHN SMITH", 1200, 3, 4, 800, "Tue 22 Dec 2026"),
                                      Pilot("ANN O'LEARY-VAN DYKE", 0, 0, 0, 0, ""),
                                      Pilot("MAX", 2000000000, 99999, 7, 2000000000, "Mon 1 Jan 2024")};
  ASSERT_TRUE(SavePlayers(pilots, dir.Path("QFPLAYER.DAT")));
  ExpectSamePilots(LoadPlayers(dir.Path("QFPLAYER.DAT")), pilots);
  // The new contents go through this temporary name, which must be gone once the save has
  // succeeded.
  EXPECT_FALSE(dir.Has("QFPLAYER.DAT.tmp"));

  // Saving again replaces the file whole.
  pilots.pop_back();
  ASSERT_TRUE(SavePlayers(pilots, dir.Path("QFPLAYER.DAT")));
  ExpectSamePilots(LoadPlayers(dir.Path("QFPLAYER.DAT")), pilots);
}

TEST(PlayerFile, DamagedFileKeepsOnlyTheSoundLines) {
  // The s suffix keeps the zero byte inside the text, where a plain literal would end. The junk
  // line is split in two because the b of "binary" would otherwise be read as part of the hex
  // escape before it.
  std::string bytes =
      "garbage header\n"
      "JOHN SMITH\t1200\t3\t4\t800\tTue 22 Dec 2026\r\n"  // CR LF from an editor: still good
      "SHORT\t1\t2\n"                                      // too few fields
      "NEG\t-5\t1\t1\t1\tx\n"                             // not a count
      "BIG\t99999999999\t1\t1\t1\tx\n"                    // beyond any score
      "\t5\t1\t1\t1\tx\n"                                 // no name
      "CTRL\x01NAME\t5\t1\t1\t1\tx\n"                     // control byte in the name
      "JOHN SMITH\t1\t1\t1\t1\tduplicate\n"               // the first one wins
      "\xff\xfe\x00\x01" "binary junk\n"
      "ANN LEE\t50\t1\t0\t50\tMon 1 Jan 2024"s;           // last line cut before its LF
  ExpectSamePilots(ParsePlayers(bytes), {Pilot("JOHN SMITH", 1200, 3, 4, 800, "Tue 22 Dec 2026"),
                                         Pilot("ANN LEE", 50, 1, 0, 50, "Mon 1 Jan 2024")});
  // The length is given because the text would otherwise be empty at its first zero byte.
  EXPECT_TRUE(ParsePlayers(std::string("\x00\x00\x00", 3)).empty());
}

// A tab separates the fields and a line feed ends the record, so either one inside a name would
// shift or split the line. Saving removes them, while loading drops a line that has a control byte
// in its name.
TEST(PlayerFile, NamesThatWouldBreakTheFormatAreCleanedOnSave) {
  std::vector<PlayerRecord> pilots = {Pilot("TAB\tIN\nNAME", 10, 1, 0, 10, "day\t1")};
  std::vector<PlayerRecord> back = ParsePlayers(FormatPlayers(pilots));
  ExpectSamePilots(back, {Pilot("TABINNAME", 10, 1, 0, 10, "day1")});
}

TEST(PlayerFile, FindOrAddPlayerAddsOnlyNewNames) {
  std::vector<PlayerRecord> pilots = {Pilot("JOHN SMITH", 5, 1, 0, 5, "")};
  // The result refers to the record inside the vector, so the change shows in pilots. It is used
  // at once because adding another pilot may move the records and leave an older reference
  // dangling.
  FindOrAddPlayer(pilots, "JOHN SMITH").score += 10;
  FindOrAddPlayer(pilots, "ANN LEE").rounds = 1;
  ASSERT_EQ(pilots.size(), 2u);
  EXPECT_EQ(pilots[0].score, 15);
  EXPECT_EQ(pilots[1].name, "ANN LEE");
}

TEST(EventFile, AppendsStampedLinesDropsATornOneAndClears) {
  ScratchDir dir;
  std::string path = dir.Path("QFEVENTS.DAT");
  ASSERT_TRUE(AppendEvent("JOHN SMITH destroyed a Vrexian cruiser.", path));
  ASSERT_TRUE(AppendEvent("ANN LEE\r\njoined \x8c the fleet.", path));
  // A last line without its line end is what a write cut short leaves behind. It must be dropped,
  // not shown as half an event.
  std::string torn = dir.Read("QFEVENTS.DAT") + "12:00 HALF A LI";
  dir.Write("QFEVENTS.DAT", torn);

  std::vector<std::string> events = LoadEvents(path);
  ASSERT_EQ(events.size(), 2u);
  // "HH:MM " then the text, one line each, with line breaks and colour codes gone.
  EXPECT_EQ(events[0].substr(2, 1), ":");
  // The stamp is the time of the run and can't be known here, so the comparison starts after its
  // six characters.
  EXPECT_EQ(events[0].substr(6), "JOHN SMITH destroyed a Vrexian cruiser.");
  // Line breaks and colour codes are removed, not replaced: "LEE" and "joined" run together, and
  // two blanks remain where the code stood between them.
  EXPECT_EQ(events[1].substr(6), "ANN LEEjoined  the fleet.");

  ASSERT_TRUE(ClearEvents(path));
  EXPECT_TRUE(LoadEvents(path).empty());
  EXPECT_TRUE(ClearEvents(path));  // nothing to clear is fine
}

}  // namespace
