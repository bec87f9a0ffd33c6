// The board directory an end-to-end test runs in, and where the programs
// it runs were built.
#pragma once

#include <string>

// Where the board program and the door programs were built: the build
// folder of this test, or QF_E2E_BINARY_DIR when that is set.
std::string BuildDir();

// A temporary board directory, made ready as a SysOp makes one (the door
// programs and the sample screens), removed with everything in it at the end.
class BoardDir {
 public:
  BoardDir();
  ~BoardDir();
  BoardDir(const BoardDir&) = delete;
  BoardDir& operator=(const BoardDir&) = delete;

  const std::string& Path() const { return path_; }
  bool Ok() const { return ok_; }
  // The whole file; empty when it is missing.
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  bool Has(const std::string& name) const;

 private:
  std::string path_;
  bool ok_ = false;
};
