// The checker's door programs: each way one can be unfit to run, with what
// to do, and the DOS programs that need dosbox.
#include "platform/board_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

// The chmod after the write sets the exact mode, whatever the umask made of the new file, so the
// execute-permission cases start from known bits.
void WriteProgram(const char* name, const std::string& bytes, mode_t mode) {
  WriteFileBytes(name, bytes);
  chmod(name, mode);
}

// PATH for the test: a folder that holds a dosbox or not.
class PathWith {
 public:
  // Replaces the whole PATH with one folder, so a dosbox installed on the host cannot change a
  // result. The folder is made in the current directory.
  explicit PathWith(bool dosbox) {
    const char* old = std::getenv("PATH");
    old_ = old ? old : "";
    dir_ = std::string(dosbox ? "bin-with" : "bin-without");
    mkdir(dir_.c_str(), 0755);
    if (dosbox) WriteProgram((dir_ + "/dosbox").c_str(), "#!/bin/sh\n", 0755);
    char cwd[4096];
    // An absolute path keeps the lookup independent of later changes of directory.
    setenv("PATH", (std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + dir_).c_str(), 1);
  }
  ~PathWith() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_, dir_;
};

std::string FindingFor(const DoorCheckReport& r, const char* file, std::string* todo = nullptr) {
  for (const CheckFinding& f : r.problems)
    if (f.problem.rfind(file, 0) == 0) {
      if (todo) *todo = f.todo;
      return f.problem;
    }
  return "";
}

TEST(DoorCheck, EachUnfitProgramIsAProblemWithWhatToDo) {
  struct Case {
    const char* label;
    std::string bytes;  // empty with missing: no file
    mode_t mode;
    bool dosbox;
    const char* problem;  // nullptr: fit to run
    const char* todo;
  };
  // The lengths are given because the NUL in the MZ bytes would otherwise end the string. The ELF
  // literal is split because the E would be read as another hex digit of \x7f.
  const std::string elf("\x7f" "ELF\x02\x01", 6), mz("MZ\x90\x00\x03", 5);
  const Case cases[] = {
      {"native, executable", elf, 0755, false, nullptr, nullptr},
      {"script, executable", "#!/bin/sh\nexit 0\n", 0755, false, nullptr, nullptr},
      {"native without x", elf, 0644, true, "is a native program without its execute permission", "chmod a+x QF2.EXE"},
      {"DOS .EXE, no dosbox", mz, 0644, false, "is a DOS program and dosbox is not installed", "apt-get install dosbox"},
      {"DOS .EXE with dosbox", mz, 0644, true, nullptr, nullptr},
      {"COM image, no dosbox", "\xb4\x4c\xcd\x21", 0644, false, "is a DOS program and dosbox is not installed", "dosbox"},
      {"empty", "", 0755, true, "is empty", "put the program there"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Declared after the TempDir, so PATH is restored before the directory object goes.
    PathWith path(c.dosbox);
    // The other programs are fit, so the one problem counted below can only be about QF2.EXE.
    for (const char* other : {"QFEDIT.EXE", "QFMAINT.EXE", "VREX_PGM.EXE"}) WriteProgram(other, elf, 0755);
    WriteProgram("QF2.EXE", c.bytes, c.mode);
    DoorCheckReport r = CheckDoorPrograms();
    std::string todo;
    std::string p = FindingFor(r, "QF2.EXE", &todo);
    if (!c.problem) {
      EXPECT_EQ(p, "") << c.label;
      continue;
    }
    EXPECT_NE(p.find(c.problem), std::string::npos) << c.label << ": " << p;
    EXPECT_NE(todo.find(c.todo), std::string::npos) << c.label << ": " << todo;
    EXPECT_EQ(r.problems.size(), 1u) << c.label;
  }
}

TEST(DoorCheck, AMissingGameIsAProblemAMissingSecondGameANote) {
  TempDir dir;
  DoorCheckReport r = CheckDoorPrograms();
  std::string todo;
  EXPECT_NE(FindingFor(r, "QF2.EXE", &todo).find("is missing"), std::string::npos);
  EXPECT_NE(todo.find("qfbbs-prepare-board"), std::string::npos);
  EXPECT_NE(FindingFor(r, "QFMAINT.EXE"), "");
  EXPECT_EQ(FindingFor(r, "VREX_PGM.EXE"), "");
  // With no programs there at all, the second game gives the only note and is not among the
  // problems.
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("VREX_PGM.EXE is missing"), std::string::npos);
}

}  // namespace
