// The call-waiting loop and the maintenance run, on the whole board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "control/records.h"
#include "support/board_harness.h"

namespace {

// Every console line of want appears in the transcript, in this order.
void ExpectInOrder(const std::string& transcript, std::initializer_list<const char*> want) {
  size_t at = 0;
  for (const char* w : want) {
    size_t found = transcript.find(w, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << w << "\" after offset " << at << " in:\n" << transcript;
    at = found + std::strlen(w);
  }
}

void WriteProgram(BoardHarness& b, const std::string& name, const std::string& script) {
  b.WriteFile(name, "#!/bin/sh\n" + script + "\n");
  chmod(b.Path(name).c_str(), 0755);
}

MaintRecord ReadMaint(BoardHarness& b) {
  MaintRecord m;
  std::string bytes = b.ReadFile("MAINT.QFD");
  EXPECT_EQ(bytes.size(), sizeof m);
  std::memcpy(&m, bytes.data(), std::min(bytes.size(), sizeof m));
  return m;
}

TEST(CallLoop, SetsUpTheModemAndEndsOnF1) {
  BoardHarness b;
  b.SetUpBoard();
  b.Console().WaitFor("\xfe System ready for calls. [F2] for help!").Type("x").FunctionKey(4).FunctionKey(5)
      .FunctionKey(2).WaitForScreen("F1-Exit BBS").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"\xfe Preparing system for calls\r\n", "\xfe System ready for calls. [F2] for help!\r\n",
                            "\xfe Closing system\r\n"});
  // F4, F5 and an ordinary key while waiting do nothing: no call starts.
  EXPECT_EQ(r.console.find("Local Log-on"), std::string::npos);
  EXPECT_NE(r.screen.find("F1-Exit BBS \xb3 F2-This menu \xb3 F3-Local logon"), std::string::npos) << r.screen;
  // ATZ and the set-up command each take a second before the ready message.
  EXPECT_GE(r.virtualUs, 2000000);
}

struct SpeedCase {
  int modemSpeed;
  const char* message;
};

class AnswerAtSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(AnswerAtSpeed, ReportsTheSpeedFromTheResultCode) {
  BoardHarness b;
  b.SetUpBoard();
  b.Modem().connectSpeed = GetParam().modemSpeed;
  b.Line().Calls().Sees("ANSI graphics?[Y/N]: ", 60).HangsUp();
  b.Console().WaitFor("\xfe Ready for calls\r\n").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"\xfe Ring detected - answering phone\r\n", GetParam().message, "\xfe User disconnected\r\n",
                            "\xfe Ready for calls\r\n", "\xfe Closing system"});
}

INSTANTIATE_TEST_SUITE_P(Speeds, AnswerAtSpeed,
                         ::testing::Values(SpeedCase{300, "\xfe Connection established at 300 baud.\r\n"},
                                           SpeedCase{1200, "\xfe Connection established at 1200 baud.\r\n"},
                                           SpeedCase{2400, "\xfe Connection established at 2400 baud.\r\n"}));

TEST(CallLoop, AnUnknownResultCodeKeepsThePreviousSpeed) {
  BoardHarness b;
  b.SetUpBoard();
  b.Modem().connectSpeed = 9600;  // "12\r", a code the board does not know
  b.Line().Calls().Sees("ANSI graphics?[Y/N]: ", 60).HangsUp();
  b.Console().WaitFor("\xfe Ready for calls\r\n").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  // The first call after start: the speed is still 0.
  ExpectInOrder(r.console, {"\xfe Connection established at 0 baud.\r\n", "\xfe User disconnected"});
}

TEST(CallLoop, ServesTheNextCallerAfterAHangUp) {
  BoardHarness b;
  b.SetUpBoard();
  b.Line().Calls().Sees("ANSI graphics?[Y/N]: ", 60).HangsUp().Waits(3000).Calls().Sees("ANSI graphics?[Y/N]: ", 60)
      .HangsUp();
  b.Console().WaitFor("\xfe Ready for calls\r\n").WaitFor("\xfe Ready for calls\r\n").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"Connection established at 2400 baud.", "\xfe Ready for calls\r\n",
                            "Connection established at 2400 baud.", "\xfe Ready for calls\r\n"});
}

TEST(Maintenance, MissingProgramIsFatal) {
  BoardHarness b;
  b.SetUpBoard();
  b.WriteFile("MAINT.QFD", std::string(512, '\0'));  // never run
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"\xfe System ready for calls. [F2] for help!\r\n", "\xfe Running maintenance program\r\n",
                            "\xfe FATAL ERROR(2): Unable to load QFMAINT.EXE\r\n"});
  EXPECT_EQ(b.ReadFile("MAINT.QFD"), std::string(512, '\0'));  // unchanged: tried again at the next start
}

TEST(Maintenance, RunsOncePerDateTextWhateverTheProgramReturns) {
  BoardHarness b;
  b.SetUpBoard();
  b.WriteFile("MAINT.QFD", std::string(512, '\0'));
  WriteProgram(b, "QFMAINT.EXE", "[ \"$1\" = /M ] && echo ran >> maint.log; exit 3");
  b.Console().WaitFor("\xfe System ready for calls. [F2] for help.\r\n").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"\xfe Running maintenance program\r\n", "\xfe Maintenance program run\r\n",
                            "\xfe System ready for calls. [F2] for help.\r\n"});
  EXPECT_EQ(b.ReadFile("maint.log"), "ran\n");
  MaintRecord m = ReadMaint(b);
  EXPECT_EQ(m.LastRunDate.View(), "Ths, 3 Mch 94!");
  EXPECT_EQ(m.LastRunTime.Length(), 5);

  // Same day again: no run.
  b.Console().WaitFor("\xfe System ready for calls. [F2] for help!").FunctionKey(1);
  r = b.Run();
  EXPECT_EQ(r.console.find("Running maintenance"), std::string::npos);
  EXPECT_EQ(b.ReadFile("maint.log"), "ran\n");

  // The clock set back a day: the date text differs, so it runs again.
  b.StartAt(kHarnessEpochUs - 86400LL * 1000000);
  b.Console().WaitFor("\xfe Maintenance program run").FunctionKey(1);
  r = b.Run();
  EXPECT_NE(r.console.find("\xfe Running maintenance program"), std::string::npos);
  EXPECT_EQ(b.ReadFile("maint.log"), "ran\nran\n");
  EXPECT_EQ(ReadMaint(b).LastRunDate.View(), "Wed, 2 Mch 94!");
}

TEST(Maintenance, RunsAtTheFirstPassAfterMidnight) {
  BoardHarness b;
  b.StartAt(kHarnessEpochUs + (23 * 3600 + 59 * 60 + 30 - 9 * 3600 - 5 * 60) * 1000000LL);  // 23:59:30
  b.SetUpBoard();  // stamps the start day: the date changes 30 s into the run
  WriteProgram(b, "QFMAINT.EXE", "exit 0");
  b.Console().WaitFor("\xfe Maintenance program run").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(ReadMaint(b).LastRunDate.View(), "Fri, 4 Mch 94!");
  EXPECT_GE(r.virtualUs, 30000000);
}

}  // namespace
