// A fresh, empty working directory for a test: made under the system's temp
// folder and entered on construction; left and removed, with everything in
// it, on destruction. The board keeps all its files in the current
// directory, so this gives every test a clean board.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole-file helpers for the current directory.
std::string ReadFileBytes(const std::string& name);
void WriteFileBytes(const std::string& name, const std::string& bytes);
bool PathExists(const std::string& name);
