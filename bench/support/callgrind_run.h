// Instruction counts with valgrind's callgrind: a program run under it,
// its counters zeroed and dumped from outside while it runs, the total of a
// dump, and the functions that cost the most in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// valgrind is installed.
bool CallgrindAvailable();
// The command words that run a program under callgrind, writing to outFile
// (dumps made while it runs go to outFile.1, outFile.2, ...).
std::vector<std::string> CallgrindWrapper(const std::string& outFile);
// Run a program under callgrind with instrumentation off until it turns it
// on itself (CALLGRIND_START_INSTRUMENTATION) and wait for it; the
// instructions counted, or -1.
long long CallgrindCount(const std::vector<std::string>& command, const std::string& outFile);
// Zero the counters of the program running under callgrind.
bool CallgrindZero(pid_t pid);
// Dump the counters (and zero them); the dump's file, or "" on failure.
std::string CallgrindDump(pid_t pid, const std::string& outFile);
// Instructions counted in a dump (its totals line); -1 when unreadable.
long long CallgrindTotal(const std::string& dumpFile);
// Instructions of a function with everything it calls (the first function
// whose name contains the text); -1 when none.
long long CallgrindInclusive(const std::string& dumpFile, const std::string& function);
// The costliest functions of a dump by their own instructions, one per
// line as "share  file:function", at most n lines.
std::string CallgrindTop(const std::string& dumpFile, int n);
