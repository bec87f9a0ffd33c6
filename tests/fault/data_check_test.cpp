// The file checker the fault tests lean on: what it calls a problem and
// what only a note, on a board folder damaged one way at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "fault/fault_util.h"
#include "support/board_harness.h"

namespace {

struct CheckCase {
  const char* name;
  std::function<void(BoardHarness&)> damage;
  const char* problem;  // a problem that names this, or nullptr for none
  const char* note;     // a note that names this, or nullptr
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

bool Mentions(const std::vector<std::string>& lines, const char* text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class DataCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DataCheck, FindsWhatIsWrong) {
  const CheckCase& c = GetParam();
  BoardHarness b;
  b.SetUpBoard();
  c.damage(b);
  DataCheckReport r = CheckDir(b.Dir());
  if (c.problem) {
    EXPECT_TRUE(Mentions(r.problems, c.problem)) << Describe(r);
  } else {
    EXPECT_TRUE(r.problems.empty()) << Describe(r);
  }
  if (c.note) {
    EXPECT_TRUE(Mentions(r.notes, c.note)) << Describe(r);
  }
}

const CheckCase kCases[] = {
    {"FreshBoard", [](BoardHarness&) {}, nullptr, nullptr},
    {"DirectoryForUsers",
     [](BoardHarness& b) {
       std::remove(b.Path("USERS.QFD").c_str());
       mkdir(b.Path("USERS.QFD").c_str(), 0755);
     },
     "USERS.QFD is missing or cannot be read", nullptr},
    {"DirectoryForMessageText",
     [](BoardHarness& b) {
       std::remove(b.Path("MSGTEXT.QFD").c_str());
       mkdir(b.Path("MSGTEXT.QFD").c_str(), 0755);
     },
     "MESSAGE.QFD or MSGTEXT.QFD is missing", nullptr},
    {"TornUserRecord", [](BoardHarness& b) { b.WriteFile("USERS.QFD", b.ReadFile("USERS.QFD") + "xyz"); },
     "torn last record", nullptr},
    {"TextWithoutItsLastLineEnd",
     [](BoardHarness& b) { b.WriteFile("COMMENTS.QFD", "SOMEONE - date - time\r\n\r\nhalf a li"); }, nullptr,
     "COMMENTS.QFD: its last line has no line end"},
    {"CtrlZInTheMiddle", [](BoardHarness& b) { b.WriteFile("COMMENTS.QFD", "one\r\n\x1atwo\r\n"); },
     "COMMENTS.QFD: a ^Z byte at offset 5", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
