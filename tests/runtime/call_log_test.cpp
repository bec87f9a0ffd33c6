#include "runtime/call_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::vector<std::string> messages;
void Collect(std::string_view m) { messages.emplace_back(m); }
// 2026-12-24 08:30:05 UTC.
std::time_t FixedNow() { return 1798101005; }

class CallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) oldTz_ = tz;
    // POSIX counts offsets westward, hence the minus sign: 08:30:05 UTC is stamped 09:30:05+01:00.
    setenv("TZ", "CET-1", 1);  // one hour east of UTC, no summer time
    tzset();
    messages.clear();
    SetLogProblemReporter(Collect);
    SetLogClock(FixedNow);
  }
  void TearDown() override {
    LogClose();
    SetLogProblemReporter(nullptr);
    SetLogClock(nullptr);
    // A TZ that was not set is removed, since an empty TZ is a different setting.
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  TempDir dir;
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(CallLogTest, AppendsStampedWholeLinesToWhatIsThere) {
  WriteFileBytes("qfbbs.log", "earlier line\n");
  LogOpen("qfbbs.log");
  ASSERT_TRUE(LogIsOn());
  LogEvent("board started");
  // CR and LF each become one space, which gives the two spaces expected below.
  LogEvent("caller typed\r\nthis");  // a line end in the text stays inside the one line
  LogClose();
  EXPECT_EQ(ReadFileBytes("qfbbs.log"),
            "earlier line\n"
            "2026-12-24T09:30:05+01:00 board started\n"
            "2026-12-24T09:30:05+01:00 caller typed  this\n");
  EXPECT_TRUE(messages.empty());
}

// Turns one byte into three, 0x9A into "<9A", so translated text is longer than its source.
size_t FakeGlyph(uint8_t b, char* out) {
  out[0] = '<';
  out[1] = "0123456789ABCDEF"[b >> 4];
  out[2] = "0123456789ABCDEF"[b & 15];
  return 3;
}

TEST_F(CallLogTest, PiecesNumbersAndPcTextMakeOneLineCutAtItsRoom) {
  SetLogPcTranslator(FakeGlyph);
  LogOpen("qfbbs.log");
  // Only the LogPc piece is translated; the bare \x9a later stays a raw byte. The ESC becomes a
  // space, so three spaces stand before "and".
  LogEvent("line dropped after ", 3, " tries for ", LogPc("J\x9aRG \x1b"), " and \x9a", -42L);
  LogEvent(std::string(2000, 'x'));
  LogClose();
  SetLogPcTranslator(nullptr);
  const std::string log = ReadFileBytes("qfbbs.log");
  const std::string first = "2026-12-24T09:30:05+01:00 line dropped after 3 tries for J<9ARG   and \x9a-42\n";
  ASSERT_EQ(log.substr(0, first.size()), first);
  // A long text is cut, and its line still ends where it should.
  const std::string second = log.substr(first.size());
  // The 1024 bytes include the line end: 26 for the stamp and its space, 997 of the text and the
  // newline.
  EXPECT_EQ(second.size(), 1024u);
  EXPECT_EQ(second.back(), '\n');
  EXPECT_EQ(second.find('\n'), second.size() - 1);
}

TEST_F(CallLogTest, NoneAndNeverOpenedWriteNothing) {
  LogEvent("before any open");
  LogOpen("none");
  EXPECT_FALSE(LogIsOn());
  LogEvent("with the log off");
  EXPECT_FALSE(PathExists("none"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(CallLogTest, UnopenableAndFullLogsAreReportedOnceAndCallsGoOn) {
  LogOpen("no-such-dir/qfbbs.log");
  EXPECT_FALSE(LogIsOn());
  // The failed open was already reported, so this event must not add a second message.
  LogEvent("lost");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("no-such-dir/qfbbs.log cannot be opened"), std::string::npos) << messages[0];

  messages.clear();
  // The open itself succeeds here, so the report has to come from the first failed write.
  LogOpen("/dev/full");  // every write fails as on a full disk
  for (int i = 0; i < 3; ++i) LogEvent("incoming call");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("/dev/full cannot be written (No space left on device)"), std::string::npos)
      << messages[0];
}

// The board's own log is no symbolic link (whoever can put one in the
// board's directory would have the lines land anywhere); a path the SysOp
// names may lead where he wants it to.
TEST_F(CallLogTest, TheBoardsOwnLogIsNeverALinkAPathTheSysOpNamesMayBe) {
  TempDir outside;
  const std::string target = outside.Path() + "/elsewhere.log";
  WriteFileBytes(target, "kept\n");
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), "qfbbs.log"), 0);
  LogOpen("qfbbs.log", LinkRule::Refuse);
  EXPECT_FALSE(LogIsOn());
  LogEvent("board started");
  EXPECT_EQ(ReadFileBytes(target), "kept\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Caller log qfbbs.log cannot be opened (it is a symbolic link, which the board does not follow); the "
            "board goes on without it.");

  LogOpen("qfbbs.log", LinkRule::Follow);
  LogEvent("board started");
  LogClose();
  EXPECT_EQ(ReadFileBytes(target), "kept\n2026-12-24T09:30:05+01:00 board started\n");
}

// A disk that fills in the middle of a line, made by the file size limit
// (in a child: the limit is the process's): the part that got in is cut off
// again, and the log goes on with whole lines once there is room.
TEST_F(CallLogTest, ALineTheDiskTakesOnlyInPartIsCutBackToWhereItBegan) {
  const std::string earlier = "2026-12-24T09:00:00+01:00 board started in /srv/qf (process 7)\n";
  WriteFileBytes("qfbbs.log", earlier);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write comes back short instead of killing
    LogOpen("qfbbs.log");
    rlimit room{rlim_t(earlier.size() + 10), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(90);
    LogEvent("incoming call: telnet from 192.0.2.7 port 52612");  // 10 bytes of it fit
    room.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &room);
    LogEvent("connect at 2400 bps");
    LogClose();
    _exit(int(messages.size()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the full disk was reported, once
  EXPECT_EQ(ReadFileBytes("qfbbs.log"), earlier + "2026-12-24T09:30:05+01:00 connect at 2400 bps\n");
}

TEST_F(CallLogTest, FullPipeOnStandardErrorDropsTheLineInsteadOfWaiting) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  char block[4096] = {};
  while (write(p[1], block, sizeof block) > 0) {
  }
  // A 4096-byte write to a pipe is all or nothing and can fail with some room left; single bytes
  // fill the rest.
  while (write(p[1], block, 1) > 0) {
  }
  fcntl(p[1], F_SETFL, 0);  // blocking again, as a real standard error would be
  int savedErr = dup(2);
  dup2(p[1], 2);
  LogOpen("-");
  LogEvent("would block");  // returns at once
  LogClose();
  dup2(savedErr, 2);
  close(savedErr);
  // The read end stays open until now, because writing to a pipe without a reader raises SIGPIPE
  // instead of blocking.
  close(p[0]);
  close(p[1]);
  EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

// The lines of a file, without their time stamps.
std::vector<std::string> Texts(const std::string& bytes) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    texts.push_back(line.substr(line.find(' ') + 1));
    at = end + 1;
  }
  return texts;
}

size_t LineCount(const std::string& path) {
  std::string b = ReadFileBytes(path);
  return size_t(std::count(b.begin(), b.end(), '\n'));
}

}  // namespace

// Rotation as logrotate does it: the file renamed under a process that goes
// on logging, then SIGUSR1. Every line is in the old file or the new one,
// once, in order; after each signal the new lines go to a file by the name.
TEST_F(CallLogTest, TheReopenSignalAfterARenameLosesAndDoublesNoLine) {
  constexpr int kLines = 3000;
  constexpr int kRotations = 4;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LogOpen("qfbbs.log");
    LogInstallReopenSignal();
    for (int i = 0; i < kLines; ++i) {
      LogEvent("line ", i);
      if (i % 16 == 0) usleep(200);  // a board logs now and then, not flat out
    }
    _exit(0);
  }
  std::vector<std::string> rotated;
  for (int r = 1; r <= kRotations; ++r) {
    // Wait (real time, generous deadline) for the child to log into the
    // current file before renaming it under it.
    for (int wait = 0; wait < 20000 && LineCount("qfbbs.log") < 50; ++wait) usleep(500);
    std::string name = "qfbbs.log." + std::to_string(r);
    ASSERT_EQ(rename("qfbbs.log", name.c_str()), 0);
    rotated.push_back(name);
    usleep(1000);  // lines written meanwhile still go to the renamed file
    ASSERT_EQ(kill(child, SIGUSR1), 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  rotated.push_back("qfbbs.log");
  std::vector<std::string> all;
  for (const std::string& f : rotated) {
    std::vector<std::string> texts = Texts(ReadFileBytes(f));
    EXPECT_FALSE(texts.empty()) << f << " got no line";
    all.insert(all.end(), texts.begin(), texts.end());
  }
  ASSERT_EQ(all.size(), size_t(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(all[i], "line " + std::to_string(i));
}

TEST_F(CallLogTest, AReopenOfStandardErrorOrNoLogChangesNothing) {
  LogOpen("none");
  LogAskReopen();
  LogReopenIfAsked();
  EXPECT_FALSE(LogIsOn());
  LogOpen("-");
  LogAskReopen();
  LogReopenIfAsked();
  EXPECT_TRUE(LogIsOn());
  EXPECT_TRUE(messages.empty());
}
