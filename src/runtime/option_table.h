// Options as tables. Each owner of settings (the PC, the lines, the modem,
// the door runs, the platform) keeps one table of its options: the name
// (without the leading dashes), the lines --help shows for it, and the
// parser that sets it in the owner's own settings struct. The platform
// start binds every owner's table to its settings and reads the command
// line, the environment variables (QFBBS_NAME) and the help from the same
// rows, so an option added to a table is known everywhere at once.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

template <class Settings>
struct Option {
  std::string_view name;
  // Its --help lines, each ending in a newline: "  --name=VALUE  what it does".
  std::string_view help;
  // Sets the value into the settings; false with a one-line error (which
  // names the option) for a value it refuses, the settings then unchanged.
  // A flag given with no value gets an empty one.
  bool (*set)(std::string_view value, Settings& settings, std::string& error);
  // Also read from the environment variable QFBBS_NAME.
  bool fromEnvironment = true;
};

enum class OptionResult { Unknown, Ok, Bad };

// One option of one table bound to the settings it fills: every owner's
// options look alike to the platform start.
struct BoundOption {
  std::string_view name;
  std::string_view help;
  bool fromEnvironment;
  std::function<bool(std::string_view value, std::string& error)> set;
};

template <class Settings>
void BindOptions(std::span<const Option<Settings>> table, Settings& settings, std::vector<BoundOption>& out) {
  for (const Option<Settings>& o : table)
    out.push_back({o.name, o.help, o.fromEnvironment,
                   [&o, &settings](std::string_view value, std::string& error) { return o.set(value, settings, error); }});
}

// Sets one option by name from a bound list.
OptionResult SetBoundOption(const std::vector<BoundOption>& options, std::string_view name, std::string_view value,
                            std::string& error);

// "dos-cycles" -> "QFBBS_DOS_CYCLES".
std::string OptionEnvironmentName(std::string_view name);

// The parsers the tables share. A whole number from lo to hi, nothing after it.
bool ParseIntIn(std::string_view text, int lo, int hi, int& out);
// A flag: empty (given with no value), 1, yes, on, true; or 0, no, off, false.
bool ParseFlag(std::string_view text, bool& out);
