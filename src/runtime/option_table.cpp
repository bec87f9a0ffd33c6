// The shared part of the option tables: lookup by name, the environment
// variable's name, and the value parsers every table uses.
#include "runtime/option_table.h"

#include <charconv>

OptionResult SetBoundOption(const std::vector<BoundOption>& options, std::string_view name, std::string_view value,
                            std::string& error) {
  // The first row with the name wins, so a later duplicate is never reached. An unknown name
  // leaves error untouched.
  for (const BoundOption& o : options)
    if (o.name == name) return o.set(value, error) ? OptionResult::Ok : OptionResult::Bad;
  return OptionResult::Unknown;
}

std::string OptionEnvironmentName(std::string_view name) {
  std::string var = "QFBBS_";
  // Only a to z are raised, whatever the locale; digits and other characters pass through
  // unchanged.
  for (char c : name) var += c == '-' ? '_' : (c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  return var;
}

bool ParseIntIn(std::string_view text, int lo, int hi, int& out) {
  if (text.empty()) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "12x" stops at the x, short of the end, and an overflowing number sets ec; both are refused
  // before out is written, so the old value stays.
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ParseFlag(std::string_view text, bool& out) {
  if (text.empty() || text == "1" || text == "yes" || text == "on" || text == "true") {
    out = true;
  } else if (text == "0" || text == "no" || text == "off" || text == "false") {
    out = false;
  } else {
    // Matching is case-sensitive, so "Yes" ends here with out unchanged.
    return false;
  }
  return true;
}
