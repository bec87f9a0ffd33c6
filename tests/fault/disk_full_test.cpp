// A full disk: the write that does not fit stops the board with its error
// number, and nothing stored before is damaged. The board's process runs
// under a file size limit that lets the file in question grow only part
// of the way (with SIGXFSZ ignored the write fails with EFBIG, as a full
// disk's fails with ENOSPC, after writing what fits). After a restart
// without the limit the same work succeeds and is found again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "control/records.h"
#include "fault/call_steps.h"
#include "fault/fault_util.h"
#include "messages/message_files.h"
#include "runtime/exitproc.h"
#include "support/board_harness.h"
#include "support/ready_board.h"

namespace {

constexpr size_t kUser = sizeof(UserRecord);
constexpr size_t kHeader = sizeof(MessageHeader);

// Files may not grow past `bytes` while it lives (the board's process
// inherits the limit).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

struct DiskFullCase {
  const char* name;
  // The file limit, from the board directory as SetUpBoard leaves it.
  std::function<size_t(BoardHarness&)> limit;
  // The work, after the log-on; ends with the write that fails.
  std::function<void(ScriptedLine&)> work;
  // The same work once more after the restart, and a check it was stored.
  std::function<void(ScriptedLine&)> again;
  std::function<void(ScriptedLine&)> findAgain;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

size_t SizeOf(BoardHarness& b, const char* name) { return ReadWholeFile(b.Path(name)).size(); }

const std::vector<std::string> kThreeLines = {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c')};

void RegisterJane(ScriptedLine& line) { LogOnAs(line, "JANE", "ROE", "MOON", false); }

void RegisterJaneAndLeave(ScriptedLine& l) {
  RegisterJane(l);
  LogOffNow(l);
}

void JaneLogsOn(ScriptedLine& l) {
  LogOnAs(l, "JANE", "ROE", "MOON", true);
  LogOffNow(l);
}

// After the restart: a message saved as message 2, and read back.
void SecondMessage(ScriptedLine& l) {
  LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
  LeaveMessage(l, "second try", {"the second try"});
  LogOffNow(l);
}

void ReadSecondMessage(ScriptedLine& l) {
  LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
  ReadMessage(l, 2, "the second try\n\r");
  LogOffNow(l);
}

const DiskFullCase kCases[] = {
    {"RegistrationWithNoRoomForTheFiller",
     [](BoardHarness& b) { return SizeOf(b, "USERS.QFD") + 700; }, RegisterJane,
     RegisterJaneAndLeave, JaneLogsOn},
    {"MessageTextFullAfterItsFirstLine",
     [](BoardHarness& b) { return SizeOf(b, "MSGTEXT.QFD") + 100; },
     [](ScriptedLine& l) {
       LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
       LeaveMessage(l, "full", kThreeLines);
     },
     SecondMessage, ReadSecondMessage},
    {"NoRoomForTheMessageHeader",
     [](BoardHarness& b) { return SizeOf(b, "MESSAGE.QFD") + kHeader / 2; },
     [](ScriptedLine& l) {
       LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
       LeaveMessage(l, "full", {"short"});
     },
     SecondMessage, ReadSecondMessage},
    {"CommentsFullInTheMiddleOfAComment",
     [](BoardHarness& b) { return SizeOf(b, "COMMENTS.QFD") + 80; },
     [](ScriptedLine& l) {
       LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
       LeaveComment(l, kThreeLines);
     },
     [](ScriptedLine& l) {
       LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
       LeaveComment(l, {"the second try"});
       LogOffNow(l);
     },
     [](ScriptedLine& l) {
       LogOnAs(l, "SYSTEM", "OPERATOR", "SECRET", true);
       Choose(l, "2");
       l.Sees("the second try\n\r").Sees("PRESS ANY KEY TO CONTINUE");
       TypeKeys(l, "k");
       LogOffNow(l);
     }},
};

void EndWithScript(ScriptedLine& line) {
  line.OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
}

void RunCase(const DiskFullCase& c) {
  BoardHarness b;
  b.SetUpBoard();
  b.WriteFile("COMMENTS.QFD", "an old comment\r\n\r\n");
  std::vector<std::string> before;
  for (const char* f : kBoardFileNames) before.push_back(ReadWholeFile(b.Path(f)));

  c.work(b.Line());
  EndWithScript(b.Line());
  BoardResult r;
  {
    FileSizeLimit limit(c.limit(b));
    r = b.Run();
  }
  EXPECT_EQ(r.exitCode, EFBIG) << r.failure << "\n" << r.console;
  EXPECT_NE(r.console.find("\xfe File error 27: File too large"), std::string::npos) << r.console;
  // What was stored before is all there; a file only grew.
  for (size_t i = 0; i < before.size(); ++i) {
    std::string now = ReadWholeFile(b.Path(kBoardFileNames[i]));
    EXPECT_EQ(now.substr(0, before[i].size()), before[i]) << kBoardFileNames[i] << " lost what it held";
  }
  DataCheckReport report = CheckDir(b.Dir());
  EXPECT_TRUE(report.problems.empty()) << "after the stop:\n" << Describe(report);

  // Room again: the board starts, does the same work, and finds it later.
  c.again(b.Line());
  EndWithScript(b.Line());
  r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 0);
  c.findAgain(b.Line());
  EndWithScript(b.Line());
  r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 0);
  report = CheckDir(b.Dir());
  EXPECT_TRUE(report.problems.empty()) << "after the restart:\n" << Describe(report);
}

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(DiskFull, StopsWithTheErrorAndKeepsWhatWasStored) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, DiskFull, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiskFullCase>& info) { return std::string(info.param.name); });

// The filler record fits and the caller's record does not: registration
// writes them one after the other, so the stop leaves an odd record count;
// the caller registered after the restart must still land on an odd record,
// where the log-on looks.
TEST(DiskFullRegistration, RoomForTheFillerButNotTheCaller) {
  RunCase({"", [](BoardHarness& b) { return SizeOf(b, "USERS.QFD") + kUser + 700; }, RegisterJane,
           RegisterJaneAndLeave, JaneLogsOn});
}

}  // namespace
