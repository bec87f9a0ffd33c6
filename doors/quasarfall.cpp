// QF2.EXE, the door game Quasarfall: one patrol of a trading and fighting
// starship on the Vrexian frontier. The caller comes from DORINFO1.DEF; his
// points go to QFPLAYER.DAT and his deeds to the newspaper's event file.
#include <algorithm>
#include <string>
#include <vector>

#include "doors/door_io.h"
#include "doors/dorinfo.h"
#include "doors/game_files.h"

namespace {

// One patrol is played in memory on a single Ship, and only its result is added to the pilot file.
// Patrol runs the turns and hands each warp to Fight, Trade or a chance find, while docking goes
// to Repair. Functions that read keys return false when the patrol must stop and leave the reason
// in `end`, which travels up unchanged to main. There it decides the points and the closing words.
// News events are the exception to the late saving: they are appended the moment they happen.
constexpr int kTurns = 12;
constexpr int kStartCredits = 1000;
constexpr int kHold = 30;           // crystals the ship can carry
constexpr int kTorpedoes = 3;
constexpr int kKillPoints = 250;
constexpr int kCrystalWorth = 50;   // what a crystal counts for at the end
constexpr int kRepairCost = 5;      // credits per point of hull

// The reason matters beyond the closing text: Destroyed forfeits the profit in PatrolPoints, and
// HangUp skips the farewell in main.
enum class End { TurnsUsed, Quit, Destroyed, TimeUp, HangUp };

struct Ship {
  int hull = 100;
  long credits = kStartCredits;
  int crystals = 0;
  int torpedoes = kTorpedoes;
  int kills = 0;
  int sector = 1;
  int turn = 1;
  int commands = 0;  // warps and dockings made: none means no patrol to record
};

std::string g_name;   // the captain, "FIRST LAST"
bool g_isNew = false;  // not on file yet: his first command puts him in the news

std::string Str(long n) { return std::to_string(n); }

// A key that ends the patrol (hang-up or time) as an End, else nothing.
bool Interrupted(int key, End& end) {
  // For an ordinary key `end` is left as it was, so callers can pass every key through here first.
  if (key == kKeyHangUp) end = End::HangUp;
  else if (key == kKeyTimeUp) end = End::TimeUp;
  else return false;
  return true;
}

void ShowStatus(const Ship& s) {
  // Without a limit DoorMinutesLeft gives -1 and the time is left off the line.
  std::string time = DoorMinutesLeft() < 0 ? "" : "  " + Str(DoorMinutesLeft()) + " min";
  DoorPrintLn();
  DoorPrintLn("\x8b" "Sector " + Str(s.sector) + "\x87" "  Turn " + Str(s.turn) + "/" + Str(kTurns) + "  Hull " +
              Str(s.hull) + "%  Credits " + Str(s.credits) + "  Cargo " + Str(s.crystals) + "  Torp " +
              Str(s.torpedoes) + time);
}

// A Vrexian warship attacks; false when the fight ended the patrol.
bool Fight(Ship& s, End& end) {
  bool cruiser = DoorChance(50);
  std::string kind = cruiser ? "Vrexian cruiser" : "Vrexian raider";
  int enemy = cruiser ? DoorRandom(45, 70) : DoorRandom(20, 40);
  // The most one hit can do; the least is half of it. A cruiser hits for 9 to 18, a raider for 5
  // to 10.
  int punch = cruiser ? 18 : 10;
  DoorPrintLn("\x8c" "Red alert! A " + kind + " drops out of hyperspace!");
  for (;;) {
    DoorPrint("\x8f" "Enemy hull " + Str(enemy) + ", yours " + Str(s.hull) + "%.  " +
              "\x8e" "[F]" "\x87" "ire lasers  " "\x8e" "[T]" "\x87" "orpedo (" + Str(s.torpedoes) + ")  " +
              "\x8e" "[R]" "\x87" "un: ");
    int key = DoorGetChoice("FTR");
    if (Interrupted(key, end)) return false;
    if (key == 'R') {
      // A failed escape does not loop back: it runs on to the enemy's shot below, so trying to run
      // costs a round.
      if (DoorChance(55)) {
        DoorPrintLn("\x8a" "You outrun the " + kind + " into a nebula.");
        return true;
      }
      DoorPrintLn("\x8c" "The " + kind + " cuts off your escape!");
    } else if (key == 'T' && s.torpedoes == 0) {
      DoorPrintLn("\x87" "The torpedo tubes are empty.");
      // Back to the prompt without passing the enemy's shot, so choosing an empty tube costs
      // nothing.
      continue;
    } else {
      bool torpedo = key == 'T';
      // Spent before the roll: a torpedo that misses is gone too.
      if (torpedo) --s.torpedoes;
      if (DoorChance(torpedo ? 90 : 70)) {
        int hit = torpedo ? DoorRandom(30, 45) : DoorRandom(10, 25);
        enemy -= hit;
        DoorPrintLn("\x8a" + std::string(torpedo ? "Torpedo" : "Laser") + " hit! " + Str(hit) + " damage.");
      } else {
        DoorPrintLn("\x87" "Missed.");
      }
    }
    // Tested before the enemy fires, so a destroyed ship does not shoot back. After a failed
    // escape or a miss the enemy's hull is still above zero and the fight goes on.
    if (enemy <= 0) {
      int bounty = cruiser ? DoorRandom(200, 400) : DoorRandom(80, 180);
      ++s.kills;
      s.credits += bounty;
      DoorPrintLn("\x8e" "The " + kind + " explodes! The fleet pays a bounty of " + Str(bounty) + " credits.");
      AppendEvent(g_name + " destroyed a " + kind + " in sector " + Str(s.sector) + ".");
      return true;
    }
    if (DoorChance(60)) {
      int hit = DoorRandom(punch / 2, punch);
      s.hull -= hit;
      DoorPrintLn("\x8c" "The " + kind + " hits you for " + Str(hit) + " damage.");
    } else {
      DoorPrintLn("\x87" "The " + kind + "'s shot goes wide.");
    }
    if (s.hull <= 0) {
      // A hit can take the hull below zero, so it is set back to 0. The credits stay in the Ship,
      // but PatrolPoints does not count them after Destroyed.
      s.hull = 0;
      s.crystals = 0;
      DoorPrintLn("\x8c" "Your ship breaks apart! The escape pod carries you home.");
      AppendEvent(g_name + " was shot down by a " + kind + " in sector " + Str(s.sector) + ".");
      end = End::Destroyed;
      return false;
    }
  }
}

// A starport trades quasar crystals at today's price.
bool Trade(Ship& s, End& end) {
  // Rolled once per docking, so the price holds for the whole visit. Buying and selling can go on
  // freely, as the turn advances only after the captain leaves.
  int price = DoorRandom(25, 90);
  DoorPrintLn("\x8b" "You dock at a starport. Quasar crystals trade at " + Str(price) + " credits.");
  for (;;) {
    DoorPrint("\x8e" "[B]" "\x87" "uy 5  " "\x8e" "[S]" "\x87" "ell all  " "\x8e" "[L]" "\x87" "eave (credits " +
              Str(s.credits) + ", crystals " + Str(s.crystals) + "): ");
    int key = DoorGetChoice("BSL");
    if (Interrupted(key, end)) return false;
    if (key == 'L') return true;
    if (key == 'B') {
      // The smallest of the lot size, the free space and what the credits buy. With 200 credits,
      // an empty hold and a price of 90 this is 2. A full hold or too little money gives 0.
      int n = std::min<long>({5, kHold - s.crystals, s.credits / price});
      if (n <= 0) {
        DoorPrintLn("\x87" "You can buy no more.");
        continue;
      }
      s.crystals += n;
      s.credits -= static_cast<long>(n) * price;
      DoorPrintLn("\x8a" "Bought " + Str(n) + " crystals.");
    } else if (s.crystals == 0) {
      DoorPrintLn("\x87" "Your hold is empty.");
    } else {
      long gain = static_cast<long>(s.crystals) * price;
      DoorPrintLn("\x8a" "Sold " + Str(s.crystals) + " crystals for " + Str(gain) + " credits.");
      // A full hold of 30 reaches this from a price of 50 upwards; 20 crystals need 75.
      if (gain >= 1500) AppendEvent(g_name + " made a fortune selling quasar crystals.");
      s.credits += gain;
      s.crystals = 0;
    }
  }
}

// Warp to the next sector and see what is there; false when the patrol ended.
bool Warp(Ship& s, End& end) {
  s.sector = DoorRandom(1, 99);
  DoorPrintLn("\x87" "You jump to sector " + Str(s.sector) + ".");
  // One roll is shared by all the tests below, each taking the part above the one before: 40 in
  // 100 a fight, 25 a starport, 20 asteroids and the last 15 a derelict or empty space.
  int roll = DoorRandom(1, 100);
  if (roll <= 40) return Fight(s, end);
  if (roll <= 65) return Trade(s, end);
  if (roll <= 85) {
    if (DoorChance(70)) {
      // Every gain of crystals is capped by the free space, so this cannot go negative; a full
      // hold brings in 0.
      int n = std::min(DoorRandom(1, 5), kHold - s.crystals);
      s.crystals += n;
      DoorPrintLn("\x8a" "An asteroid field! Your miners bring in " + Str(n) + " crystals.");
    } else {
      int hit = DoorRandom(5, 15);
      // Asteroids leave at least 1 point of hull, so only a fight can destroy the ship.
      s.hull = std::max(1, s.hull - hit);
      DoorPrintLn("\x8c" "Asteroids scrape your hull: " + Str(hit) + " damage.");
    }
    return true;
  }
  if (DoorChance(50)) {
    int found = DoorRandom(40, 200);
    s.credits += found;
    DoorPrintLn("\x8a" "A drifting derelict yields " + Str(found) + " credits of salvage.");
  } else {
    DoorPrintLn("\x87" "Empty space. The stars wheel slowly past.");
  }
  return true;
}

void Repair(Ship& s) {
  int want = 100 - s.hull;
  // Repairs as much as the money allows: hull 73 wants 27 points, but 100 credits pay for 20,
  // giving hull 93 and no credits left.
  int can = static_cast<int>(std::min<long>(want, s.credits / kRepairCost));
  if (can <= 0) {
    DoorPrintLn("\x87" + std::string(want == 0 ? "Your hull is sound." : "You cannot pay for repairs."));
    return;
  }
  s.hull += can;
  s.credits -= static_cast<long>(can) * kRepairCost;
  DoorPrintLn("\x8a" "The starbase repairs " + Str(can) + "% of hull for " + Str(can * kRepairCost) + " credits.");
}

End Patrol(Ship& s) {
  // This value stands if the loop runs out of turns; the other endings overwrite it or return
  // directly.
  End end = End::TurnsUsed;
  while (s.turn <= kTurns) {
    ShowStatus(s);
    DoorPrint("\x8e" "[W]" "\x87" "arp  " "\x8e" "[D]" "\x87" "ock for repairs  " "\x8e" "[Q]" "\x87" "uit  Command: ");
    int key = DoorGetChoice("WDQ");
    if (Interrupted(key, end)) return end;
    if (key == 'Q') return End::Quit;
    // Counted before the command is carried out, so a patrol broken off in its first fight still
    // goes on record. The old value 0 marks the first command, so the news of a new captain
    // appears once.
    if (s.commands++ == 0 && g_isNew) AppendEvent(g_name + " joined the Quasarfall fleet.");
    // Repair returns nothing, so the comma expression supplies the true that lets the patrol go
    // on. Docking uses up a turn even when nothing was repaired.
    bool goesOn = key == 'W' ? Warp(s, end) : (Repair(s), true);
    if (!goesOn) return end;
    ++s.turn;
  }
  return end;
}

long PatrolPoints(const Ship& s, End end) {
  // Two kills give 500. With 1300 credits and 10 crystals the profit is 1300 + 500 - 1000 = 800,
  // and half of it makes 900 points in all. A destroyed ship scores the 500 alone.
  long points = static_cast<long>(s.kills) * kKillPoints;
  if (end == End::Destroyed) return points;
  long worth = s.credits + static_cast<long>(s.crystals) * kCrystalWorth - kStartCredits;
  // A loss counts as zero, so poor trading does not eat into the points for kills.
  return points + (worth > 0 ? worth / 2 : 0);
}

}  // namespace

int main() {
  DoorInfo info = ReadDoorInfo();
  DoorBegin(info.ansi, info.minutes);
  g_name = PlayerName(info.firstName, info.lastName);

  std::vector<PlayerRecord> players = LoadPlayers();
  g_isNew = true;
  // Stays true only if no pilot on file has this name; an empty list leaves it true.
  for (const PlayerRecord& p : players) g_isNew = g_isNew && p.name != g_name;

  DoorPrintLn();
  DoorPrintLn("\x8e" "          *  Q U A S A R F A L L  *");
  DoorPrintLn("\x87" "      trade and fight on the Vrexian frontier");
  DoorPrintLn();
  DoorPrintLn("\x8f" "Welcome aboard, Captain " + g_name + "!");
  if (g_isNew) {
    DoorPrintLn("\x87" "A new ship is yours. Buy crystals low, sell high, and hunt Vrexians for bounty.");
  } else {
    // The name is known to be on file here, so this only looks it up and adds nothing.
    const PlayerRecord& p = FindOrAddPlayer(players, g_name);
    DoorPrintLn("\x87" "Your record: " + Str(p.score) + " points in " + Str(p.rounds) + " patrols, " + Str(p.kills) +
                " Vrexians destroyed.");
  }
  if (info.minutes >= 0) DoorPrintLn("\x87" "You have " + Str(info.minutes) + " minutes for this patrol.");

  Ship ship;
  // With 0 minutes allowed the patrol is skipped; no command was given, so nothing is saved
  // either.
  End end = DoorTimeUp() ? End::TimeUp : Patrol(ship);
  long points = PatrolPoints(ship, end);

  // Save first: a caller who hangs up now keeps what he won.
  bool saved = true;
  long total = 0;
  // Quitting at the first prompt leaves the pilot file untouched and adds no pilot.
  if (ship.commands > 0) {
    long record = 0;
    // Must run before bestRound is raised below, or the new points would be compared with
    // themselves and could not beat the record. The captain's own earlier best counts too, and an
    // equal score is no new record.
    for (const PlayerRecord& p : players) record = std::max(record, p.bestRound);
    // Adds a new captain at this point. The reference stays good because no pilot is added after
    // it.
    PlayerRecord& me = FindOrAddPlayer(players, g_name);
    me.score += points;
    me.rounds += 1;
    me.kills += ship.kills;
    me.bestRound = std::max(me.bestRound, points);
    me.lastPlayed = TodayText();
    total = me.score;
    saved = SavePlayers(players);
    if (points > record) AppendEvent(g_name + " set a galactic record of " + Str(points) + " points.");
  }

  if (end != End::HangUp) {
    DoorPrintLn();
    if (end == End::TimeUp) DoorPrintLn("\x8c" "Your time is up, Captain! The fleet recalls you to base.");
    if (end == End::TurnsUsed) DoorPrintLn("\x8b" "Your patrol is over. You set course for home.");
    if (end == End::Quit) DoorPrintLn("\x8b" "You break off the patrol and return to base.");
    if (ship.commands > 0)
      DoorPrintLn("\x8f" "Final score: " + Str(points) + " points. Your total: " + Str(total) + " points.");
    if (!saved) DoorPrintLn("\x8c" "The ship's log could not be written; this patrol is not on record.");
    // Once the time is up DoorGetKey returns at once, so asking for a key would not hold the
    // screen.
    if (end != End::TimeUp) {
      DoorPrint("\x87" "Press any key to return to the board...");
      DoorGetKey();
      DoorPrintLn();
    }
  }
  DoorEnd();
  return 0;
}
