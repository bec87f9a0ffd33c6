// DORINFO1.DEF, the door information file the board writes before a run of
// the game or its editor: twelve CR LF lines about the board and the caller.
// The reader takes whatever it can from a short or damaged file and fills the
// rest with defaults, so a program always has a caller to talk to.
#pragma once

#include <string>
#include <string_view>

constexpr int kDefaultMinutes = 30;  // when line 12 is missing or not a number
constexpr int kMostMinutes = 24 * 60;
constexpr std::size_t kNameLength = 40;  // longest first or last name kept

struct DoorInfo {
  std::string boardName;      // line 1
  std::string sysOpFirstName; // line 2
  std::string sysOpLastName;  // line 3
  int comPort = 0;            // line 4, "COMn"; 0 for a local call
  long baud = 0;              // line 5, "2400 BAUD,N,8,1"
  std::string firstName;      // line 7, upper case
  std::string lastName;       // line 8, upper case
  std::string location;       // line 9
  bool ansi = false;          // line 10 is "1"
  int security = 0;           // line 11
  int minutes = kDefaultMinutes;  // line 12
  int linesRead = 0;          // how many of the twelve lines were there
};

DoorInfo ParseDoorInfo(std::string_view bytes);
// The file from the current directory (or path); a missing file gives the defaults.
DoorInfo ReadDoorInfo(const std::string& path = "DORINFO1.DEF");

// A name fit to show and to file: control bytes, colour codes and tabs removed,
// blanks trimmed, a-z raised, at most maxLength bytes.
std::string CleanName(std::string_view text, std::size_t maxLength = kNameLength);
// "FIRST LAST" from the two names, whichever are there; "UNKNOWN PILOT" if neither.
std::string PlayerName(std::string_view firstName, std::string_view lastName);
