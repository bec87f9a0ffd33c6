// The checker's words for the SysOp: the caller of a torn record, counts in
// the singular, and a line of what to do that fits each problem.
#include "control/check_advice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "control/data_check.h"
#include "support/ready_board.h"
#include "support/temp_dir.h"

namespace {

// The message checked below spells this size out as 1538, so a change to the record layout must
// reach that text and the offsets 600, 258 and 700 too.
constexpr size_t kUser = sizeof(UserRecord);

// Each test damages a board on disk, runs the checker over it and looks for phrases in the problem
// text and in the advice that WhatToDo derives from it.
class CheckAdviceTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeBoard(); }
  // A board with one caller in the current directory.
  static void MakeBoard() {
    ReadyBoard board;
    board.callers = {{"JOHN", "SMITH", "FALCON"}};
    WriteReadyBoard(".", board);
  }
  // Keeps the first size bytes. A size beyond the present end would pad the file with zero bytes
  // instead of cutting it.
  void CutUsers(size_t size) {
    std::string users = ReadFileBytes("USERS.QFD");
    users.resize(size);
    WriteFileBytes("USERS.QFD", users);
  }
  // The first problem whose text begins with the file name, or an empty string when there is none.
  // A file merely mentioned later in a text does not match.
  std::string ProblemAbout(const char* file) {
    for (const std::string& p : CheckBoardFiles().problems)
      if (p.rfind(file, 0) == 0) return p;
    return "";
  }
  // As a member it is constructed before SetUp runs, so the directory exists when MakeBoard writes
  // the board.
  TempDir dir;
};

TEST_F(CheckAdviceTest, ATornRecordNamesItsCallerWhenBothNamesAreWhole) {
  struct Case {
    size_t size;
    const char* name;  // nullptr: none can be read
  };
  // The sizes must fall from case to case, since each cut works on what the last one left: 5214,
  // 4872, then 3776 bytes. The caller sits in the fourth record, behind three fillers. Each name
  // takes 256 bytes with its length byte, so 600 bytes hold both names, while 258 end after the
  // "S" of SMITH.
  const Case cases[] = {
      {3 * kUser + 600, "JOHN SMITH"},  // names whole, the password cut
      {3 * kUser + 258, nullptr},       // the last name cut after its first letter
      {2 * kUser + 700, nullptr},       // a filler record is torn: nobody's
  };
  for (const Case& c : cases) {
    CutUsers(c.size);
    std::string p = ProblemAbout("USERS.QFD");
    ASSERT_NE(p.find("not a whole number of 1538-byte records"), std::string::npos) << p;
    if (c.name)
      EXPECT_NE(p.find(std::string("the torn record is ") + c.name + "'s"), std::string::npos) << p;
    else
      EXPECT_EQ(p.find("the torn record is"), std::string::npos) << p;
    EXPECT_NE(WhatToDo(p).find("truncate -s"), std::string::npos) << WhatToDo(p);
  }
}

TEST_F(CheckAdviceTest, OneRecordIsSingular) {
  // Exactly one whole record is left, so the count is looked for among the notes, not the
  // problems.
  CutUsers(kUser);
  DataCheckReport r = CheckBoardFiles();
  bool found = false;
  for (const std::string& n : r.notes) found |= n.find("USERS.QFD holds 1 record:") != std::string::npos;
  EXPECT_TRUE(found);
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x1a escape. One byte then follows the ^Z.
  WriteFileBytes("COMMENTS.QFD", "a\r\n\x1a" "b");
  EXPECT_NE(ProblemAbout("COMMENTS.QFD").find("hides the 1 byte after it"), std::string::npos)
      << ProblemAbout("COMMENTS.QFD");
}

TEST_F(CheckAdviceTest, EachProblemGetsWhatToDoForItsCase) {
  struct Case {
    const char* label;
    void (*damage)();
    const char* file;
    const char* todo;
  };
  // The advice depends on the other files as well: an empty USERS.QFD alone means callers register
  // again, but with CONFIG.QFD empty too it counts as a broken-off first start. In the last case
  // the missing MSGTEXT.QFD is reported under MESSAGE.QFD.
  const Case cases[] = {
      {"first start broken off", [] { WriteFileBytes("USERS.QFD", ""); WriteFileBytes("CONFIG.QFD", ""); unlink("MAINT.QFD"); },
       "USERS.QFD", "start the board at a terminal: the first start was broken off"},
      {"users emptied on a board that ran", [] { WriteFileBytes("USERS.QFD", ""); }, "USERS.QFD",
       "every caller registers again"},
      {"both emptied: a first start again", [] { WriteFileBytes("USERS.QFD", ""); WriteFileBytes("CONFIG.QFD", ""); },
       "CONFIG.QFD", "start the board at a terminal: the first start was broken off"},
      {"config emptied", [] { WriteFileBytes("CONFIG.QFD", ""); }, "CONFIG.QFD",
       "delete CONFIG.QFD and start the board at a terminal"},
      {"config torn", [] { WriteFileBytes("CONFIG.QFD", std::string(500, '\0')); }, "CONFIG.QFD",
       "delete CONFIG.QFD"},
      {"maint torn", [] { WriteFileBytes("MAINT.QFD", "x"); }, "MAINT.QFD", "delete MAINT.QFD"},
      {"message text gone", [] { unlink("MSGTEXT.QFD"); }, "MESSAGE.QFD", "restore MESSAGE.QFD and MSGTEXT.QFD"},
  };
  for (const Case& c : cases) {
    // A new directory and a whole board for each case keep one case's damage out of the next.
    TempDir fresh;
    MakeBoard();
    c.damage();
    std::string p = ProblemAbout(c.file);
    ASSERT_FALSE(p.empty()) << c.label;
    EXPECT_NE(WhatToDo(p).find(c.todo), std::string::npos) << c.label << ": " << p << " -> " << WhatToDo(p);
  }
}

TEST(NoBoardStartedHere, OnlyWithNoDataFileAtAll) {
  TempDir dir;
  WriteFileBytes("QF2.EXE", "#!/bin/sh\n");
  EXPECT_TRUE(NoBoardStartedHere());
  // Even an empty data file counts as a started board, while the program file above does not.
  WriteFileBytes("COMMENTS.QFD", "");
  EXPECT_FALSE(NoBoardStartedHere());
}

}  // namespace
