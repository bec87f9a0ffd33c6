// Starting the programs the end-to-end tests run (the board, a program, the
// browser's driver) in a forked child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Puts a forked child's program on its way; never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Forks a child in a process group of its own with in, out and err (when not
// -1) as its standard input, output and error, in dir (when not empty), and
// puts the program on its way there; the child's pid, or -1 when fork failed.
pid_t SpawnInGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out,
                   int err, const std::string& dir = "");
// Kills the child's process group and reaps the child; its wait status.
int KillGroupAndReap(pid_t pid);
// The test's environment without what would change how the board runs:
// its own option variables, a terminal size or type.
std::vector<std::string> ChildEnvironment(const std::string& term);
