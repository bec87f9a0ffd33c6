// The two display files the board shows for the game: TOPTEN.TXT (the ten
// best pilots) and QFMESG.DAT (the galactic newspaper). Both follow the
// board's display-file rules: lines end CR LF, bytes 0x80-0x8F select
// colours, CP437 line drawing, at most 79 visible columns a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doors/game_files.h"

constexpr int kDisplayWidth = 79;
constexpr std::size_t kMostNewsEvents = 150;

// Columns the text takes on screen: every byte but colour codes and CR LF.
int VisibleWidth(std::string_view text);
// A count with its noun, plural but for one: "1 pilot", "0 pilots", "3 events".
std::string Counted(std::size_t n, std::string_view noun);

std::string FormatTopTen(std::vector<PlayerRecord> players, std::string_view dateText);
std::string FormatNewspaper(const std::vector<std::string>& events, std::string_view dateText);
// Both files written atomically from the players and events given.
bool WriteTopTen(const std::vector<PlayerRecord>& players, const std::string& path = kTopTenFile);
bool WriteNewspaper(const std::vector<std::string>& events, const std::string& path = kNewsFile);
