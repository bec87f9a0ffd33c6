// Running another program from a benchmark and waiting for it.
#pragma once

#include <string>
#include <vector>

// Run a command with its input and standard error on /dev/null and its
// output thrown away (or kept in *out); its exit code, -1 when it could not
// run or did not exit.
int RunCommand(std::vector<std::string> args, std::string* out = nullptr);
// The number in front of " unit" on the first line of out that starts with
// lineStart and holds the unit after a number; -1 when there is none.
double NumberBefore(const std::string& out, const std::string& lineStart, const std::string& unit);
