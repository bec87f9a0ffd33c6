// Running another program from a benchmark and waiting for it.
#pragma once

#include <string>
#include <vector>

// Run a command with its input and standard error on /dev/null and its
// output thrown away (or kept in *out); its exit code, -1 when it could not
// run or did not exit.
int RunCommand(std::vector<std::string> args, std::string* out = nullptr);
