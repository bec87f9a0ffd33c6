/*
 * Reads test settings from the environment, runs the file checker inside a board folder, moves
 * whole files in and out of strings, and turns text into scripted keystrokes. CheckDir gathers a
 * report, which Describe makes printable. The helpers keep no state between calls, but CheckDir
 * moves the whole process to another working directory while it runs.
 */
#include "fault/fault_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/scripted_line.h"
#include <iterator>

uint32_t TestSeed(uint32_t fallback) {
  const char* s = std::getenv("QF_SEED");
  // Base 0 also takes hex and octal: 0x10 is 16 and 010 is 8. Text that is not a number gives 0,
  // not the fallback.
  return s && *s ? uint32_t(std::strtoul(s, nullptr, 0)) : fallback;
}

bool SoakRun() {
  const char* s = std::getenv("QF_SOAK");
  return s && *s && std::string(s) != "0";
}

DataCheckReport CheckDir(const std::string& dir) {
  char here[4096];
  if (!getcwd(here, sizeof here)) here[0] = 0;
  DataCheckReport r;
  if (chdir(dir.c_str()) != 0) {
    r.problems.push_back("cannot enter " + dir);
    return r;
  }
  r = CheckBoardFiles();
  // Added after the checker's report is assigned, which would otherwise overwrite it.
  if (here[0] && chdir(here) != 0) r.problems.push_back("cannot go back to " + std::string(here));
  return r;
}

std::string Describe(const DataCheckReport& r) {
  std::string s;
  for (const std::string& p : r.problems) s += "problem: " + p + "\n";
  for (const std::string& n : r.notes) s += "note: " + n + "\n";
  return s;
}

std::string ReadWholeFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::binary | std::ios::app) << line << "\n";
}

size_t CountOf(const std::string& s, const std::string& text) {
  size_t n = 0;
  // Resumes past each match, so "aa" counts once in "aaa"; text must not be empty, or the search
  // would never advance.
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
  return n;
}

size_t FailedStep(const std::string& failure) {
  size_t at = failure.find("step ");
  if (at == std::string::npos) return 0;
  return size_t(std::strtoul(failure.c_str() + at + 5, nullptr, 10));
}

size_t TypeKeys(ScriptedLine& line, const std::string& text) {
  constexpr int kKeyGapMs = 30;
  for (char c : text) line.Types(std::string(1, c)).Waits(kKeyGapMs);
  // Each key adds a Types and a Waits step, so "abc" returns 6.
  return 2 * text.size();
}
