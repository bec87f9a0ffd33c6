// The display files the board shows: the rankings and the newspaper the
// maintenance run writes, and the sample SysOp screens. All must read as the
// board's display files: CR LF lines, colour codes 0x80-0x8F, at most 79
// visible columns, nothing the board would take for the end of the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doors/reports.h"

namespace {

// The lines of a display file, after checking every rule it must keep.
std::vector<std::string> DisplayLines(const std::string& bytes) {
  std::vector<std::string> lines;
  EXPECT_FALSE(bytes.empty());
  EXPECT_TRUE(bytes.ends_with("\r\n")) << "the last line is ended";
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t cr = bytes.find("\r\n", start);
    // A last line without CR LF runs to the end of the bytes. The step of two below then passes
    // the end and stops the loop.
    if (cr == std::string::npos) cr = bytes.size();
    std::string line = bytes.substr(start, cr - start);
    // Lines are cut only at CR LF, so a lone CR or LF stays in the line and is caught here, as is
    // the end-of-file byte 0x1A. The cast matters where char is signed: a colour code such as 0x8C
    // would be negative and look like a control byte.
    for (char ch : line) {
      unsigned char c = static_cast<unsigned char>(ch);
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c) << " in line " << lines.size() + 1;
    }
    // The width is measured without the colour codes, so a line may have more than 79 bytes and
    // still fit.
    EXPECT_LE(VisibleWidth(line), kDisplayWidth) << "line " << lines.size() + 1 << ": " << line;
    lines.push_back(line);
    start = cr + 2;
  }
  return lines;
}

bool HasColourCode(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x8F) return true;
  return false;
}

// 0xB3 to 0xDA is the range of the line and corner characters in the PC character set.
bool HasBoxDrawing(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0xB3 && static_cast<unsigned char>(c) <= 0xDA) return true;
  return false;
}

// Sets only what the ranking needs and leaves the other fields at their defaults.
PlayerRecord Pilot(std::string name, long score, long rounds) {
  PlayerRecord p;
  p.name = std::move(name);
  p.score = score;
  p.rounds = rounds;
  return p;
}

TEST(TopTen, RanksTheTenBestWhoHaveFlown) {
  std::vector<PlayerRecord> pilots;
  // The scores run from 100 to 1200, so the ten best are pilots 12 down to 3. Pilot 2 with 200 and
  // the long name with 50 fall below the list, and the highest score of all is left out for having
  // no rounds.
  for (int i = 1; i <= 12; ++i) pilots.push_back(Pilot("PILOT " + std::to_string(i), i * 100, 1));
  pilots.push_back(Pilot("NEVER FLEW", 99999, 0));  // reset by the SysOp: no rounds, not ranked
  pilots.push_back(Pilot(std::string(80, 'W'), 50, 2));
  std::string bytes = FormatTopTen(pilots, "Tue 22 Dec 2026");
  std::vector<std::string> lines = DisplayLines(bytes);
  EXPECT_LT(lines.size(), 23u) << "one screen";
  EXPECT_TRUE(HasColourCode(bytes));
  EXPECT_TRUE(HasBoxDrawing(bytes));
  EXPECT_EQ(bytes.find("NEVER FLEW"), std::string::npos);
  EXPECT_EQ(bytes.find("WWWW"), std::string::npos) << "eleventh place and below are left out";
  // The blank after the number makes the match exact; "PILOT 1" without it would also be found in
  // "PILOT 12".
  std::size_t first = bytes.find("PILOT 12 "), second = bytes.find("PILOT 11 "), tenth = bytes.find("PILOT 3 ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, tenth);
  EXPECT_EQ(bytes.find("PILOT 2 "), std::string::npos);
  EXPECT_NE(bytes.find("1200"), std::string::npos);
}

TEST(TopTen, EmptyFleetAndOverlongNamesStillMakeAValidScreen) {
  DisplayLines(FormatTopTen({}, "Tue 22 Dec 2026"));
  // Name, date, score and rounds are all at or beyond their widest. The name and date may be
  // shortened to keep the line within 79 columns, but the score must stay whole.
  std::string bytes = FormatTopTen({Pilot(std::string(81, 'N'), 2000000000, 99999)}, std::string(60, 'D'));
  DisplayLines(bytes);
  EXPECT_NE(bytes.find("2000000000"), std::string::npos);
}

TEST(Newspaper, CarriesTheDaysEventsInOrder) {
  // The third event is too long for a line, and the last has no time in front. Neither may break
  // the layout, and the text without a time must still be printed.
  std::vector<std::string> events = {"09:05 JOHN SMITH destroyed a Vrexian cruiser in sector 7.",
                                     "09:30 ANN LEE joined the Quasarfall fleet.", "12:00 " + std::string(200, 'x'),
                                     "no stamp"};
  std::string bytes = FormatNewspaper(events, "Tue 22 Dec 2026");
  std::vector<std::string> lines = DisplayLines(bytes);
  EXPECT_TRUE(HasColourCode(bytes));
  EXPECT_TRUE(HasBoxDrawing(bytes));
  std::size_t john = bytes.find("JOHN SMITH destroyed a Vrexian cruiser in sector 7.");
  std::size_t ann = bytes.find("ANN LEE joined the Quasarfall fleet.");
  ASSERT_NE(john, std::string::npos);
  ASSERT_NE(ann, std::string::npos);
  EXPECT_LT(john, ann);
  EXPECT_NE(bytes.find("09:05"), std::string::npos);
  EXPECT_NE(bytes.find("no stamp"), std::string::npos);
  EXPECT_NE(bytes.find("Tue 22 Dec 2026"), std::string::npos);
}

TEST(Newspaper, QuietDayAndFloodOfEvents) {
  std::string quiet = FormatNewspaper({}, "Tue 22 Dec 2026");
  DisplayLines(quiet);
  // A day without events gets a notice of its own, so the page is never just a frame.
  EXPECT_NE(quiet.find("All quiet"), std::string::npos);

  std::vector<std::string> flood;
  // The events are numbered from 0 and 40 too many, so 0 to 39 are dropped and 40 is the oldest
  // one printed. The CR in the searches ends the number, so "EVENT 40" can't match "EVENT 400".
  for (std::size_t i = 0; i < kMostNewsEvents + 40; ++i) flood.push_back("10:00 EVENT " + std::to_string(i));
  std::string bytes = FormatNewspaper(flood, "Tue 22 Dec 2026");
  DisplayLines(bytes);
  EXPECT_EQ(bytes.find("EVENT 39\r"), std::string::npos) << "the oldest give way";
  EXPECT_NE(bytes.find("EVENT 40\r"), std::string::npos);
  EXPECT_NE(bytes.find("40 earlier reports"), std::string::npos);
}

TEST(SampleScreens, AreDisplayFilesThatFitTheScreen) {
  for (const char* name : {"PREFILE.QFD", "WELCOME.QFD", "BULLETIN.QFD", "GOODBYE.QFD", "EMERGNCY.QFD"}) {
    SCOPED_TRACE(name);
    // Read in binary mode, so the CR LF pairs reach the checks unchanged on any system.
    std::ifstream in(std::string(QF_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
    ASSERT_TRUE(in) << "sample missing";
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    std::vector<std::string> lines = DisplayLines(bytes);
    // The bulletin may run over more than one screen; the other samples must stay under 23 lines.
    if (std::string(name) != "BULLETIN.QFD") {
      EXPECT_LT(lines.size(), 23u);
    }
    EXPECT_TRUE(HasColourCode(bytes));
    EXPECT_TRUE(HasBoxDrawing(bytes));
  }
}

}  // namespace
