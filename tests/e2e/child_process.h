// Starting the programs the end-to-end tests run (the board, a program, the
// browser's driver) in a forked child.
#pragma once

#include <string>
#include <vector>

// Puts a forked child's program on its way; never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// The test's environment without what would change how the board runs:
// its own option variables, a terminal size or type.
std::vector<std::string> ChildEnvironment(const std::string& term);
