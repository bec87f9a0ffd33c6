// Board directories for the end-to-end tests.
#include "board_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program.h"

std::string BuildDir() {
  // A variable that is set but empty counts as unset, so the compiled-in folder is used.
  if (const char* d = std::getenv("QF_E2E_BINARY_DIR"); d && *d) return d;
  return QF_BINARY_DIR;
}

// --- BoardDir ---

BoardDir::BoardDir() {
  // mkdtemp writes the chosen name over the X's in this buffer, so path_ can be taken from it only
  // after the call succeeds.
  std::string templ = (std::filesystem::temp_directory_path() / "qf-e2e-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
    // path_ stays empty here, which tells the destructor that there is nothing to remove; ok_
    // stays false.
    return;
  }
  path_ = templ;
  Program prepare({"bash", std::string(QF_SOURCE_DIR) + "/scripts/prepare-board.sh", BuildDir(), path_}, "/");
  int rc = prepare.WaitExit();
  ok_ = rc == 0;
  if (!ok_) ADD_FAILURE() << "prepare-board.sh failed (" << rc << "): " << prepare.Received();
}

BoardDir::~BoardDir() {
  if (path_.empty()) return;
  // With an error_code, remove_all reports a failure there instead of throwing a filesystem error
  // out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string BoardDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void BoardDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool BoardDir::Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }
