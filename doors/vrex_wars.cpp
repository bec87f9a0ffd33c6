// VREX_PGM.EXE, the second game Vrex Wars: hold the orbital fort of Vrex
// Prime against waves of Vrexian fighters. The board passes no door file, only
// the command line "!SPEED FIRST LAST" (SPEED 0300, 1200, 2400 or LOCA), so the
// game talks plain text. Its outcome goes to the newspaper's event file.
#include <algorithm>
#include <string>

#include "doors/door_io.h"
#include "doors/dorinfo.h"
#include "doors/game_files.h"

namespace {

constexpr int kWaves = 5;
constexpr int kMissiles = 4;
constexpr int kMinutesAllowed = 15;  // no door file says how long; keep the line from idling

std::string Str(long n) { return std::to_string(n); }

// "!2400" -> "2400 baud", "!LOCA" -> "a local console"; anything else is ignored.
std::string SpeedText(const char* arg) {
  std::string a = arg ? arg : "";
  if (a == "!LOCA") return "the local console";
  if (a.size() == 5 && a[0] == '!' && std::all_of(a.begin() + 1, a.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Str(std::stol(a.substr(1))) + " baud";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  // A first name with blanks in it arrives as several words: all after the first go to the last name.
  std::string first = argc > 2 ? argv[2] : "", last;
  for (int i = 3; i < argc; ++i) last += std::string(i > 3 ? " " : "") + argv[i];
  std::string name = PlayerName(first, last);
  std::string speed = SpeedText(argc > 1 ? argv[1] : nullptr);

  DoorBegin(false, kMinutesAllowed);
  DoorPrintLn();
  DoorPrintLn("          V R E X   W A R S");
  DoorPrintLn("   the last fort of Vrex Prime holds the line");
  DoorPrintLn();
  DoorPrintLn("Greetings, Commander " + name + "." + (speed.empty() ? "" : " Link up at " + speed + "."));
  DoorPrintLn("Hold the fort for " + Str(kWaves) + " waves. Lasers hit one fighter, missiles hit two.");

  int shields = 100, missiles = kMissiles, downed = 0, beaten = 0;
  bool gone = false, quit = false;
  while (beaten < kWaves && shields > 0 && !gone && !quit) {
    int wave = beaten + 1;
    int fighters = wave + DoorRandom(0, 1);
    DoorPrintLn();
    DoorPrintLn("Wave " + Str(wave) + ": " + Str(fighters) + " Vrexian fighters close in!");
    while (fighters > 0 && shields > 0) {
      DoorPrint("Shields " + Str(shields) + "%, " + Str(fighters) + " fighters.  [L]aser  [M]issile (" +
                Str(missiles) + ")  [S]hields  [Q]uit: ");
      int key = DoorGetChoice("LMSQ");
      if (key < 0) {
        gone = key == kKeyHangUp;
        quit = !gone;
        if (quit) DoorPrintLn("Your watch is over: the time allowed has run out.");
        break;
      }
      if (key == 'Q') {
        quit = true;
        break;
      }
      if (key == 'L' || key == 'M') {
        bool missile = key == 'M' && missiles > 0;
        if (key == 'M' && !missile) DoorPrintLn("The missile racks are empty; lasers fire instead.");
        if (missile) --missiles;
        int hits = missile ? std::min(fighters, 2) : (DoorChance(65) ? 1 : 0);
        fighters -= hits;
        downed += hits;
        DoorPrintLn(hits == 0 ? "Missed!" : Str(hits) + " fighter" + (hits > 1 ? "s" : "") + " destroyed!");
      } else {
        shields = std::min(100, shields + 15);
        DoorPrintLn("You divert power: shields at " + Str(shields) + "%.");
      }
      int damage = 0;
      for (int i = 0; i < fighters; ++i)
        if (DoorChance(40)) damage += DoorRandom(4, 9);
      shields = std::max(0, shields - damage);
      if (damage > 0) DoorPrintLn("The fort takes " + Str(damage) + " damage.");
    }
    if (fighters == 0) {
      ++beaten;
      DoorPrintLn("Wave " + Str(wave) + " is beaten back.");
    }
  }

  long score = downed * 50L + beaten * 100L;
  if (shields <= 0) {
    AppendEvent(name + " fell in wave " + Str(beaten + 1) + " of Vrex Wars after downing " + Str(downed) +
                " fighters.");
  } else if (beaten == kWaves) {
    AppendEvent(name + " held Vrex Prime against " + Str(kWaves) + " waves of Vrexian fighters.");
  }
  if (!gone) {
    DoorPrintLn();
    if (shields <= 0) DoorPrintLn("The fort's shields collapse. Vrex Prime falls...");
    else if (beaten == kWaves) DoorPrintLn("Victory! The Vrexians retreat from Vrex Prime.");
    DoorPrintLn("Fighters destroyed: " + Str(downed) + ". Score: " + Str(score) + ".");
    if (!DoorTimeUp()) {
      DoorPrint("Press any key to return to the board...");
      DoorGetKey();
      DoorPrintLn();
    }
  }
  DoorEnd();
  return 0;
}
