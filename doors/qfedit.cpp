// QFEDIT.EXE, the SysOp's control system for Quasarfall: list the pilots with
// their scores, reset one pilot or all of them. The SysOp arrives through
// DORINFO1.DEF like a player; the rankings file is rewritten after a reset.
#include <algorithm>
#include <string>
#include <vector>

#include "doors/door_io.h"
#include "doors/dorinfo.h"
#include "doors/game_files.h"
#include "doors/reports.h"

namespace {

constexpr int kPageRows = 20;

std::string Str(long n) { return std::to_string(n); }

std::string Column(std::string text, std::size_t width) {
  // Resizing both pads and cuts: a name longer than the width loses its tail, so the columns after
  // it stay in line.
  text.resize(width, ' ');
  return text;
}

std::string Right(long n, std::size_t width) {
  std::string text = Str(n);
  // Unlike Column this never cuts: a number too wide for its column pushes the rest of the row
  // right rather than lose digits.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// False when the SysOp hung up (or left) during the listing.
bool ListPilots(const std::vector<PlayerRecord>& players) {
  if (players.empty()) {
    DoorPrintLn("\x87" "No pilots on file.");
    return true;
  }
  DoorPrintLn("\x8b" "  No.  Pilot                            Score  Rounds   Kills  Last played");
  for (std::size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord& p = players[i];
    // The number shown is the vector index plus one, and main turns it back with players[n - 1],
    // so the rows must stay in the vector's own order.
    DoorPrintLn("\x8f" + Right(static_cast<long>(i + 1), 5) + "  " + Column(p.name, 28) + Right(p.score, 10) +
                Right(p.rounds, 8) + Right(p.kills, 8) + "  " + p.lastPlayed);
    // Pauses after rows 20, 40 and so on, but not after the last pilot: 20 pilots give no prompt,
    // 21 give one.
    if ((i + 1) % kPageRows == 0 && i + 1 < players.size()) {
      DoorPrint("\x87" "-- more, any key --");
      if (DoorGetKey() < 0) return false;
      DoorPrintLn();
    }
  }
  return true;
}

// The name and the last date stay, so the pilot keeps his place and number. With no rounds he
// drops out of TOPTEN.TXT, which leaves out pilots who have not flown.
void Reset(PlayerRecord& p) {
  p.score = p.rounds = p.kills = p.bestRound = 0;
}

// Writes the pilots and the rankings that come from them.
void Save(const std::vector<PlayerRecord>& players) {
  if (SavePlayers(players) && WriteTopTen(players))
    DoorPrintLn("\x8a" "Saved.");
  else
    DoorPrintLn("\x8c" "The pilot file could not be written; nothing was changed on disk.");
}

bool Confirm(const std::string& question) {
  DoorPrint("\x8e" + question + " (Y/N) ");
  // Whatever is not Y counts as no, also the negative result of a lost caller, so a broken line
  // never resets a pilot.
  return DoorGetChoice("YN") == 'Y';
}

}  // namespace

int main() {
  DoorInfo info = ReadDoorInfo();
  DoorBegin(info.ansi, -1);
  std::vector<PlayerRecord> players = LoadPlayers();

  DoorPrintLn();
  DoorPrintLn("\x8e" "QUASARFALL  Inter-Galactic control system");
  DoorPrintLn("\x87" "Welcome, " + PlayerName(info.firstName, info.lastName) + ". " + Counted(players.size(), "pilot") +
              " on file.");
  for (;;) {
    DoorPrintLn();
    DoorPrint("\x8e" "[L]" "\x87" "ist pilots  " "\x8e" "[R]" "\x87" "eset a pilot  " "\x8e" "[A]" "\x87" "ll pilots reset  "
              "\x8e" "[Q]" "\x87" "uit: ");
    int key = DoorGetChoice("LRAQ");
    if (key < 0 || key == 'Q') break;
    if (key == 'L') {
      if (!ListPilots(players)) break;
    } else if (key == 'R') {
      DoorPrint("\x87" "Pilot number (Enter to cancel): ");
      std::string answer;
      if (!DoorGetLine(answer, 6)) break;
      // This has to come before the digit test: all_of is true for an empty text, and stoul would
      // throw on it.
      if (answer.empty()) continue;
      bool digits = std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; });
      // stoul throws on text without a leading number, so such an answer becomes 0 and the range
      // check below refuses it.
      std::size_t n = digits ? std::stoul(answer) : 0;
      if (n < 1 || n > players.size()) {
        DoorPrintLn("\x87" "There is no pilot " + answer + ".");
        continue;
      }
      // A reference, not a copy: Reset must change the record inside the vector that Save writes.
      PlayerRecord& p = players[n - 1];
      if (!Confirm("Reset " + p.name + " to no score?")) continue;
      Reset(p);
      Save(players);
    } else if (players.empty()) {
      // Only A can arrive here, since L and R have their own branches and Q left the loop.
      DoorPrintLn("\x87" "No pilots on file.");
    } else if (Confirm("Reset ALL " + Counted(players.size(), "pilot") + "?")) {
      for (PlayerRecord& p : players) Reset(p);
      Save(players);
    }
  }
  DoorEnd();
  return 0;
}
