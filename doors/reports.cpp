// Building TOPTEN.TXT and QFMESG.DAT.
#include "doors/reports.h"

#include <algorithm>
#include <cstdio>

namespace {

// Colour codes (0x80 + PC colour).
const std::string kFrame = "\x89";    // light blue
const std::string kTitle = "\x8e";    // yellow
const std::string kHeading = "\x8b";  // light cyan
const std::string kText = "\x8f";     // white
const std::string kDim = "\x87";      // light grey

// CP437 line drawing.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kDouble = '\xCD', kSide = '\xBA', kSingle = '\xC4';
constexpr char kTeeLeft = '\xC7', kTeeRight = '\xB6';  // single rule meeting a double side

constexpr int kBoxWidth = 78;
// The two side characters take the other two columns, so rules and rows both come to 78.
constexpr int kInner = kBoxWidth - 2;

bool IsColourCode(char c) {
  // Plain char may be signed, and then 0x8E would read as -114 and never fall in the range. The
  // line-drawing bytes lie above 0x8F and so count as visible.
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 && u <= 0x8F;
}

// The text cut to `width` visible columns; colour codes are kept.
std::string Cut(std::string_view text, int width) {
  std::string out;
  int shown = 0;
  for (char c : text) {
    if (IsColourCode(c)) {
      // Codes are copied even after the width is used up, so a colour change behind the cut still
      // takes effect. "\x8e" "ABCDE" cut to 3 gives the code and "ABC".
      out += c;
    } else if (shown < width) {
      out += c;
      ++shown;
    }
  }
  return out;
}

// The text cut or padded with blanks to exactly `width` visible columns.
std::string Fit(std::string_view text, int width) {
  std::string out = Cut(text, width);
  // The padding goes by visible columns, not by size(): "\x8e" "AB" is three bytes but needs three
  // blanks to fill 5 columns. Cut has already kept the text within the width, so for these bytes
  // the difference is not negative.
  out.append(static_cast<std::size_t>(width - VisibleWidth(out)), ' ');
  return out;
}

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

void AddRule(std::string& out, char left, char fill, char right) {
  AddLine(out, kFrame + left + std::string(kInner, fill) + right);
}

void AddBoxRow(std::string& out, std::string_view content) {
  // The frame colour is set again after the content, or the right side would take on the content's
  // last colour.
  AddLine(out, kFrame + kSide + Fit(content, kInner) + kFrame + kSide);
}

std::string Number(long value, int width) {
  // Room for the longest 64-bit value with its sign and the closing zero, 21 bytes, and for the
  // widths used here, at most 9. A value wider than its column is printed whole.
  char text[24];
  std::snprintf(text, sizeof text, "%*ld", width, value);
  return text;
}

bool Ranks(const PlayerRecord& a, const PlayerRecord& b) {
  // Score decides, then kills, then the name in rising order. Two records equal in all three give
  // false both ways, as std::sort demands of its comparison.
  if (a.score != b.score) return a.score > b.score;
  if (a.kills != b.kills) return a.kills > b.kills;
  return a.name < b.name;
}

}  // namespace

std::string Counted(std::size_t n, std::string_view noun) {
  // Only 1 takes the bare noun, and the plural is a plain "s", so pass nouns that form it that
  // way.
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

int VisibleWidth(std::string_view text) {
  int width = 0;
  for (char c : text)
    if (!IsColourCode(c) && c != '\r' && c != '\n') ++width;
  return width;
}

std::string FormatTopTen(std::vector<PlayerRecord> players, std::string_view dateText) {
  // The vector is the function's own copy, so dropping, sorting and cutting leave the caller's
  // list alone; QFEDIT numbers its pilots by that list's order. Pilots reset there have no rounds
  // and go here.
  std::erase_if(players, [](const PlayerRecord& p) { return p.rounds <= 0; });
  std::sort(players.begin(), players.end(), Ranks);
  // The cut must follow the sort, or it would keep the first ten in the file instead of the best
  // ten.
  if (players.size() > 10) players.resize(10);

  std::string out;
  AddRule(out, kTopLeft, kDouble, kTopRight);
  AddBoxRow(out, kTitle + "                QUASARFALL  -  THE TEN GREATEST STAR PILOTS");
  AddRule(out, kTeeLeft, kSingle, kTeeRight);
  AddBoxRow(out, kHeading + " Rank  Pilot                               Score   Kills  Rounds     Best");
  AddRule(out, kTeeLeft, kSingle, kTeeRight);
  if (players.empty()) AddBoxRow(out, kDim + "       No pilot has flown a patrol yet. The galaxy awaits its heroes.");
  for (std::size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord& p = players[i];
    // First place is yellow, second and third light cyan, the rest white.
    const std::string& colour = i == 0 ? kTitle : i < 3 ? kHeading : kText;
    // The columns add up to 4 + 3 + 32 + 9 + 8 + 8 + 9 = 73 of the 76 inside the box. A changed
    // width here needs the same change in the heading row above.
    AddBoxRow(out, colour + Number(static_cast<long>(i + 1), 4) + ".  " + Fit(p.name, 32) +
                       Number(p.score, 9) + Number(p.kills, 8) + Number(p.rounds, 8) + Number(p.bestRound, 9));
  }
  AddRule(out, kBottomLeft, kDouble, kBottomRight);
  AddLine(out, kDim + "  Standings of " + Fit(dateText, 20) + "  Best: most points in one patrol.");
  return out;
}

std::string FormatNewspaper(const std::vector<std::string>& events, std::string_view dateText) {
  std::string out;
  AddRule(out, kTopLeft, kDouble, kTopRight);
  AddBoxRow(out, kTitle + "  THE GALACTIC HERALD" + kDim + "                          Edition of " + kText +
                     std::string(dateText));
  AddBoxRow(out, kHeading + "  News of the Quasarfall sector, as the pilots made it");
  AddRule(out, kBottomLeft, kDouble, kBottomRight);
  AddLine(out, "");
  std::size_t first = 0;
  if (events.size() > kMostNewsEvents) {
    // Events come oldest first, so skipping from the front keeps the newest: with 153 events first
    // is 3, and the line below reports 3 as lost.
    first = events.size() - kMostNewsEvents;
    AddLine(out, kDim + "  ... and " + std::to_string(first) + " earlier reports lost in hyperspace.");
  }
  if (events.empty()) {
    AddLine(out, kText + "  All quiet on the frontier. No pilot made the news since the last edition.");
  }
  for (std::size_t i = first; i < events.size(); ++i) {
    // "HH:MM text": the time stands out from the report.
    std::string_view e = events[i];
    // The size is tested before e[5] is read. "14:05 ANN won" splits into "14:05" and "ANN won"; a
    // line without a blank in sixth place is printed whole in white.
    std::string line = e.size() > 6 && e[5] == ' '
                           ? kTitle + "  " + std::string(e.substr(0, 5)) + "  " + kText + std::string(e.substr(6))
                           : kText + "  " + std::string(e);
    // The blanks and the time take 9 columns, which leaves 70 for a timed report; the rest is cut
    // off. No padding is needed, as there is no right side to reach.
    AddLine(out, Cut(line, kDisplayWidth));
  }
  AddLine(out, "");
  AddLine(out, kFrame + std::string(kBoxWidth, kSingle));
  AddLine(out, kHeading + "  Fly Quasarfall to make tomorrow's headlines!");
  return out;
}

bool WriteTopTen(const std::vector<PlayerRecord>& players, const std::string& path) {
  return WriteFileAtomic(path, FormatTopTen(players, TodayText()));
}

bool WriteNewspaper(const std::vector<std::string>& events, const std::string& path) {
  // The result matters to the caller: QFMAINT empties the event file only when this returns true.
  return WriteFileAtomic(path, FormatNewspaper(events, TodayText()));
}
