// Reading DORINFO1.DEF, and the clean form of a caller's name.
#include "doors/dorinfo.h"

#include <vector>

#include "doors/game_files.h"

namespace {

// Bytes are cut into lines, each line is read by its position, and every field is cleaned or
// bounded before it enters DoorInfo. ReadDoorInfo supplies the bytes from disk, ParseDoorInfo pads
// the list to twelve lines and hands each to a text, name or number helper. A field that cannot be
// read becomes an empty text, zero or its default, so nothing here reports an error.
constexpr std::size_t kLongestLine = 255;

// Lines end at CR (an LF after it skipped) or at a bare LF; ^Z ends the file.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size() && lines.size() < 12; ++i) {
    char c = bytes[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    // Bytes past the limit are dropped, but the scan goes on to the line's real end, so an
    // overlong line does not shift the numbers of those after it.
    if (line.size() < kLongestLine) line += c;
    open = true;
  }
  // A last line without a line end still counts; `open` tells it from the nothing that follows a
  // final CR LF.
  if (open && lines.size() < 12) lines.push_back(line);
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The decimal number at the start of s (after blanks), or -1 when there is none.
long LeadingNumber(std::string_view s, long most) {
  s = Trim(s);
  long value = -1;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = (value < 0 ? 0 : value) * 10 + (c - '0');
    // Stopping here caps the value before more digits can overflow it: with a limit of 99,
    // "COM123" gives 99.
    if (value > most) return most;
  }
  return value;
}

// The second Trim catches blanks that stood behind a removed control byte or colour code.
std::string CleanText(std::string_view s) { return std::string(Trim(PrintableOnly(Trim(s), kLongestLine))); }

}  // namespace

std::string CleanName(std::string_view text, std::size_t maxLength) {
  std::string out;
  for (char ch : CleanText(text)) {
    if (out.size() >= maxLength) break;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    out += ch;
  }
  // The cut at maxLength can fall just after a blank inside the name.
  return std::string(Trim(out));
}

std::string PlayerName(std::string_view firstName, std::string_view lastName) {
  std::string first = CleanName(firstName), last = CleanName(lastName);
  if (first.empty() && last.empty()) return "UNKNOWN PILOT";
  if (first.empty()) return last;
  if (last.empty()) return first;
  return first + " " + last;
}

DoorInfo ParseDoorInfo(std::string_view bytes) {
  std::vector<std::string> lines = SplitLines(bytes);
  DoorInfo info;
  info.linesRead = static_cast<int>(lines.size());
  // Comes after linesRead is taken; the empty lines added make every index below valid.
  lines.resize(12);
  info.boardName = CleanText(lines[0]);
  info.sysOpFirstName = CleanName(lines[1]);
  info.sysOpLastName = CleanName(lines[2]);
  std::string_view port = Trim(lines[3]);
  if (port.size() > 3 && (port.substr(0, 3) == "COM" || port.substr(0, 3) == "com")) {
    long n = LeadingNumber(port.substr(3), 99);
    info.comPort = n < 0 ? 0 : static_cast<int>(n);
  }
  long baud = LeadingNumber(lines[4], 1000000);
  info.baud = baud < 0 ? 0 : baud;
  info.firstName = CleanName(lines[6]);
  info.lastName = CleanName(lines[7]);
  info.location = CleanText(lines[8]);
  info.ansi = Trim(lines[9]) == "1";
  long security = LeadingNumber(lines[10], 32767);
  info.security = security < 0 ? 0 : static_cast<int>(security);
  long minutes = LeadingNumber(lines[11], kMostMinutes);
  // Only a missing number gets the default: "0" stays 0 and means no time at all.
  info.minutes = minutes < 0 ? kDefaultMinutes : static_cast<int>(minutes);
  return info;
}

DoorInfo ReadDoorInfo(const std::string& path) { return ParseDoorInfo(ReadWholeFile(path)); }
