// The game's own files in the current directory: the pilots' scores, the
// day's events for the newspaper, and the atomic write they all use.
//
// QFPLAYER.DAT is text, one pilot a line after a header line:
//   QUASARFALL PILOTS 1
//   NAME <tab> score <tab> rounds <tab> kills <tab> best round <tab> last played
// A line that does not read as a pilot is skipped, so a damaged file loses
// only its damaged lines; an unreadable one is an empty fleet.
// QFEVENTS.DAT is text, one "HH:MM what happened" a line, appended as things
// happen and emptied by the daily maintenance run once the news is out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kPlayerFile = "QFPLAYER.DAT";
inline constexpr const char* kEventFile = "QFEVENTS.DAT";
inline constexpr const char* kTopTenFile = "TOPTEN.TXT";
inline constexpr const char* kNewsFile = "QFMESG.DAT";

struct PlayerRecord {
  std::string name;  // "FIRST LAST", upper case; the key
  long score = 0;    // points over all rounds
  long rounds = 0;
  long kills = 0;
  long bestRound = 0;
  std::string lastPlayed;  // date text of the last round
};

std::vector<PlayerRecord> ParsePlayers(std::string_view bytes);
std::string FormatPlayers(const std::vector<PlayerRecord>& players);
std::vector<PlayerRecord> LoadPlayers(const std::string& path = kPlayerFile);
bool SavePlayers(const std::vector<PlayerRecord>& players, const std::string& path = kPlayerFile);
// The pilot of that name, added with no score when new.
PlayerRecord& FindOrAddPlayer(std::vector<PlayerRecord>& players, const std::string& name);

// Appends "HH:MM text" as one line (one write, so lines never interleave).
bool AppendEvent(std::string_view text, const std::string& path = kEventFile);
// The complete lines of the event file, oldest first; a torn last line is left out.
std::vector<std::string> LoadEvents(const std::string& path = kEventFile);
bool ClearEvents(const std::string& path = kEventFile);

// Writes a temporary file beside path and renames it over path, so readers
// (and a kill in the middle) see the old file or the new one, never a mix.
bool WriteFileAtomic(const std::string& path, std::string_view bytes);
// The whole file, or empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The text without control bytes and colour codes, cut to at most `most` bytes:
// fit for a one-line record and for a caller's screen.
std::string PrintableOnly(std::string_view text, std::size_t most = std::string_view::npos);

// Today's date, as in "Tue 22 Dec 2026".
std::string TodayText();
