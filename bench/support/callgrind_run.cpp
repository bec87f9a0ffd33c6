#include "support/callgrind_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_command.h"

namespace {

// Dumps written so far for an output file: outFile.1, outFile.2, ...
int DumpCount(const std::string& outFile) {
  int n = 0;
  while (std::filesystem::exists(outFile + "." + std::to_string(n + 1))) ++n;
  return n;
}

}  // namespace

bool CallgrindAvailable() { return RunCommand({"valgrind", "--version"}) == 0; }

std::vector<std::string> CallgrindWrapper(const std::string& outFile) {
  return {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + outFile};
}

long long CallgrindCount(const std::vector<std::string>& command, const std::string& outFile) {
  std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--instr-atstart=no",
                                   "--callgrind-out-file=" + outFile};
  args.insert(args.end(), command.begin(), command.end());
  if (RunCommand(args) != 0) return -1;
  return CallgrindTotal(outFile);
}

bool CallgrindZero(pid_t pid) { return RunCommand({"callgrind_control", "-z", std::to_string(pid)}) == 0; }

std::string CallgrindDump(pid_t pid, const std::string& outFile) {
  int before = DumpCount(outFile);
  if (RunCommand({"callgrind_control", "-d", std::to_string(pid)}) != 0) return "";
  // The dump is written by the program itself, shortly after the request.
  for (int i = 0; i < 500 && DumpCount(outFile) == before; ++i) usleep(10000);
  if (DumpCount(outFile) == before) return "";
  std::string file = outFile + "." + std::to_string(before + 1);
  // Wait until the file is complete: its totals line is the last one.
  for (int i = 0; i < 500 && CallgrindTotal(file) < 0; ++i) usleep(10000);
  return file;
}

long long CallgrindTotal(const std::string& dumpFile) {
  std::ifstream in(dumpFile);
  std::string line;
  long long total = -1;
  while (std::getline(in, line))
    if (line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + 7);
  return total;
}

long long CallgrindInclusive(const std::string& dumpFile, const std::string& function) {
  std::string out;
  if (RunCommand({"callgrind_annotate", "--inclusive=yes", "--threshold=100", dumpFile}, &out) != 0) return -1;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t name = line.find(".cpp:");
    if (name == std::string::npos || line.find(function, name) == std::string::npos) continue;
    // "1,234,567 (12.3%)  file:function [object]"
    std::string digits;
    for (char c : line.substr(0, line.find(' ', line.find_first_not_of(' '))))
      if (c >= '0' && c <= '9') digits += c;
    if (!digits.empty()) return std::atoll(digits.c_str());
  }
  return -1;
}

std::string CallgrindTop(const std::string& dumpFile, int n) {
  std::string out;
  if (RunCommand({"callgrind_annotate", "--threshold=100", dumpFile}, &out) != 0) return "";
  std::istringstream in(out);
  std::string line, top;
  bool inList = false;
  int shown = 0;
  while (std::getline(in, line) && shown < n) {
    if (!inList) {
      if (line.find("file:function") != std::string::npos) {
        std::getline(in, line);  // the rule under the heading
        inList = true;
      }
      continue;
    }
    if (line.empty() || line[0] == '-') break;
    // "1,234 (12.3%)  file:function [object]": keep the share and the name.
    size_t open = line.find('(');
    size_t close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string share = line.substr(open + 1, close - open - 1);
    // A dump taken while the program runs charges the frames then on the
    // stack with the whole total: they are not costs of their own.
    if (share == "100.0%") continue;
    std::string name = line.substr(close + 1);
    size_t start = name.find_first_not_of(' ');
    name = start == std::string::npos ? "" : name.substr(start);
    // "/work/x/src/pc/uart.cpp:Uart8250::In(...) [/work/x/build/qfbbs]" as
    // "src/pc/uart.cpp:Uart8250::In(...)".
    size_t object = name.rfind(" [");
    if (object != std::string::npos) name.erase(object);
    size_t src = name.find("/src/");
    size_t colon = name.find(':');
    if (src != std::string::npos && src < colon) name.erase(0, src + 1);
    top += "  " + share + "  " + name + "\n";
    ++shown;
  }
  return top;
}
