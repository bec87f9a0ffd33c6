// The game's files: pilots, events, and how they reach the disk.
#include "doors/game_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <unordered_set>

namespace {

// Pilot records and event lines pass between memory and disk here, with the same limits applied on
// the way in and on the way out. Loading reads a whole file and then parses it, dropping what does
// not fit; saving formats the whole pilot list and replaces the file in one step. Events are
// instead appended one at a time and read back as complete lines. Failed writes are reported as
// false, failed reads only as empty content.
constexpr std::string_view kPlayerHeader = "QUASARFALL PILOTS 1";
constexpr std::size_t kLongestName = 81;  // two 40-byte names and the blank
constexpr std::size_t kLongestEvent = 160;
constexpr long kMostPoints = 2000000000L;
constexpr std::size_t kLongestFile = 16 * 1024 * 1024;

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(sep);
    // With no separator left, `at` is npos and this takes the rest. Empty fields are kept and
    // empty input gives one empty part, so the result has at least one element.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Not a control byte and not a colour code.
bool IsShown(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x8F);
}

bool IsPrintable(std::string_view s) {
  for (char ch : s)
    if (!IsShown(ch)) return false;
  return true;
}

bool ParseCount(std::string_view s, long& out) {
  // The largest count allowed has ten digits; the test after the loop turns away ten-digit numbers
  // above it.
  if (s.empty() || s.size() > 10) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMostPoints) return false;
  out = v;
  return true;
}

bool ParsePlayer(std::string_view line, PlayerRecord& p) {
  std::vector<std::string_view> f = Split(line, '\t');
  // Empty fields count too, so a blank line has one field and is refused here.
  if (f.size() != 6) return false;
  if (f[0].empty() || f[0].size() > kLongestName || !IsPrintable(f[0])) return false;
  if (f[5].size() > 32 || !IsPrintable(f[5])) return false;
  p.name = std::string(f[0]);
  p.lastPlayed = std::string(f[5]);
  return ParseCount(f[1], p.score) && ParseCount(f[2], p.rounds) && ParseCount(f[3], p.kills) &&
         ParseCount(f[4], p.bestRound);
}

// Keeps written numbers inside the range ParseCount accepts, so a saved pilot is not lost at the
// next load.
long Clamp(long v) { return v < 0 ? 0 : v > kMostPoints ? kMostPoints : v; }

}  // namespace

std::string PrintableOnly(std::string_view text, std::size_t most) {
  std::string out;
  for (char ch : text) {
    if (out.size() >= most) break;
    if (IsShown(ch)) out += ch;
  }
  return out;
}

std::vector<PlayerRecord> ParsePlayers(std::string_view bytes) {
  std::vector<PlayerRecord> players;
  std::unordered_set<std::string> seen;
  for (std::string_view line : Split(bytes, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kPlayerHeader) continue;
    PlayerRecord p;
    // The name is entered in `seen` only after the line has parsed, so a damaged line cannot block
    // a good one. Of two good lines with one name the first is kept.
    if (ParsePlayer(line, p) && seen.insert(p.name).second) players.push_back(std::move(p));
  }
  return players;
}

std::string FormatPlayers(const std::vector<PlayerRecord>& players) {
  std::string out(kPlayerHeader);
  out += '\n';
  for (const PlayerRecord& p : players) {
    std::string name = PrintableOnly(p.name, kLongestName);
    // A line without a name would be refused by ParsePlayer on reading.
    if (name.empty()) continue;
    out += name + '\t' + std::to_string(Clamp(p.score)) + '\t' + std::to_string(Clamp(p.rounds)) + '\t' +
           std::to_string(Clamp(p.kills)) + '\t' + std::to_string(Clamp(p.bestRound)) + '\t' +
           PrintableOnly(p.lastPlayed, 32) + '\n';
  }
  return out;
}

std::vector<PlayerRecord> LoadPlayers(const std::string& path) { return ParsePlayers(ReadWholeFile(path)); }

bool SavePlayers(const std::vector<PlayerRecord>& players, const std::string& path) {
  return WriteFileAtomic(path, FormatPlayers(players));
}

// The reference points into the vector: adding another pilot may move the records and leave it
// dangling.
PlayerRecord& FindOrAddPlayer(std::vector<PlayerRecord>& players, const std::string& name) {
  for (PlayerRecord& p : players)
    if (p.name == name) return p;
  PlayerRecord& added = players.emplace_back();
  added.name = name;
  return added;
}

bool AppendEvent(std::string_view text, const std::string& path) {
  char stamp[16];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%H:%M ", &tm);
  // PrintableOnly also removes line ends inside the text, so one event cannot become two lines.
  std::string line = stamp + PrintableOnly(text, kLongestEvent) + '\n';
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

std::vector<std::string> LoadEvents(const std::string& path) {
  std::vector<std::string> events;
  std::string bytes = ReadWholeFile(path);
  std::vector<std::string_view> lines = Split(bytes, '\n');
  // Split returns at least one part, so this holds for a missing or empty file as well.
  lines.pop_back();  // after the last '\n': empty, or a line cut short by a kill
  for (std::string_view line : lines) {
    // The 6 extra bytes are the "HH:MM " stamp that AppendEvent puts before the text.
    std::string text = PrintableOnly(line, kLongestEvent + 6);
    if (!text.empty()) events.push_back(std::move(text));
  }
  return events;
}

bool ClearEvents(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool WriteFileAtomic(const std::string& path, std::string_view bytes) {
  // The same directory means the same file system, which rename needs to replace the file in one
  // step.
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      ok = false;
    }
  }
  // The data must reach the disk before the rename makes it the real file. The call stands before
  // `&& ok` so that it runs even after a failed write, as does close below.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char block[8192];
  // The limit is tested before each block, so the result can pass it by less than one block.
  while (bytes.size() < kLongestFile) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a directory or unreadable file
    bytes.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

std::string TodayText() {
  char text[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(text, sizeof text, "%a %d %b %Y", &tm);
  return text;
}
