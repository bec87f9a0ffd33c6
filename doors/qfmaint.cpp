// QFMAINT.EXE, the game's daily run, started by the board with "/M" between
// calls: it ranks the pilots into TOPTEN.TXT, prints the day's events as the
// newspaper QFMESG.DAT and then empties the event file. It asks nothing.
#include <cstdio>
#include <string>

#include "doors/game_files.h"
#include "doors/reports.h"

int main(int argc, char** argv) {
  std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "/M" && mode != "/m") {
    std::fprintf(stderr, "Usage: QFMAINT /M   (daily run: rankings and newspaper)\r\n");
    return 2;
  }
  std::vector<PlayerRecord> players = LoadPlayers();
  std::vector<std::string> events = LoadEvents();
  bool ranked = WriteTopTen(players);
  bool printed = WriteNewspaper(events);
  // The events go only once the newspaper that carries them is safely on disk.
  bool cleared = printed && ClearEvents();
  std::printf("Quasarfall maintenance: %s, %s in the news.\r\n", Counted(players.size(), "pilot").c_str(),
              Counted(events.size(), "event").c_str());
  if (!ranked) std::printf("Quasarfall maintenance: %s could not be written.\r\n", kTopTenFile);
  if (!printed) std::printf("Quasarfall maintenance: %s could not be written.\r\n", kNewsFile);
  if (printed && !cleared) std::printf("Quasarfall maintenance: %s could not be emptied.\r\n", kEventFile);
  return ranked && printed && cleared ? 0 : 1;
}
