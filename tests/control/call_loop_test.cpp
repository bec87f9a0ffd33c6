// The call-waiting loop and the maintenance run, on the whole board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ostream>

#include "control/call_loop.h"
#include "control/records.h"
#include "runtime/heap.h"
#include "serial/com_port.h"
#include "support/board_dir.h"
#include "support/board_harness.h"
#include "support/record_bytes.h"
#include "support/scripted_wire.h"
#include "term/date_time.h"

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

// F3 pressed as a call ends is read in the same pass of the loop, before
// the next pass clears the hang-up flag: the local log-on starts with the
// flag clear all the same and runs.
TEST(CallLoop, LocalLogOnRightAfterACallRuns) {
  BoardHarness b;
  b.SetUpBoard();
  b.Line().Calls().Sees("ANSI graphics?[Y/N]: ", 60).HangsUp();
  b.Console().WaitFor("\xfe Ready for calls\r\n").FunctionKey(3).WaitFor("\xfe Local Log-on");
  b.Console().WaitFor("Do you want ANSI graphics?[Y/N]: ").FunctionKey(1);
  BoardResult r = b.Run();
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exitCode, 2);
  ExpectInOrder(r.console, {"\xfe User disconnected\r\n", "\xfe Ready for calls\r\n", "\xfe Local Log-on\r\n",
                            "Do you want ANSI graphics?[Y/N]: "});
}

struct SpeedCase {
  int modemSpeed;
  const char* message;
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.modemSpeed << " bit/s"; }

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
  EXPECT_EQ(r.exitCode, 1);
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

// The loop in this process, on a scripted COM1 as the modem: what it sends
// the modem, when, and what it does with the modem's lines.
class CallLoopOnWire : public BoardDirTest {
 protected:
  void SetUp() override {
    BoardDirTest::SetUp();
    ExitProc = nullptr;
    HeapReset();
    com = std::make_unique<ScriptedComPort>(1);
    com->wire.SetLines(true, true, false, false);
    ComSetDefaults();
  }
  void TearDown() override {
    com.reset();
    ExitProc = nullptr;
    BoardDirTest::TearDown();
  }
  // COM1 at 2400 bps; maintenance already run today.
  void WriteBoardFiles(bool speakerOn) {
    WriteFileBytes("CONFIG.QFD", FieldBytes("Star Base", 255) + FieldBytes("Ann", 255) + FieldBytes("Lee", 255) +
                                     Int16Bytes(1) + Int16Bytes(2400) + Int16Bytes(30) + '\0' +
                                     char(speakerOn ? 1 : 0));
    WriteFileBytes("MAINT.QFD", FieldBytes(DateText().Str(), 255) + FieldBytes("09:00", 255));
  }
  // Runs the loop until the script's F1 ends it.
  void RunUntilF1() {
    try {
      CallLoop();
    } catch (const PcHalted& h) {
      EXPECT_EQ(h.code, 2);
      return;
    }
  }
  std::unique_ptr<ScriptedComPort> com;
};

const char* const kReady = "\xfe System ready for calls. [F2] for help!\r\n";

TEST_F(CallLoopOnWire, ResetsTheModemThenSetsItUpASecondLater) {
  struct {
    bool speakerOn;
    const char* setUp;
  } cases[] = {{true, "ATS0=0M1H0V0E0\r"}, {false, "ATS0=0M0H0V0E0\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setUp);
    WriteBoardFiles(c.speakerOn);
    com->wire.ClearSent();
    con.ClearTranscript();
    con.WaitFor(kReady).FunctionKey(1);
    RunUntilF1();
    EXPECT_EQ(com->wire.Sent(), std::string("ATZ\r") + c.setUp);
    const auto& at = com->wire.SentTimes();
    ASSERT_EQ(at.size(), com->wire.Sent().size());
    EXPECT_NEAR(double(at[4] - at[3]), 1e6, 2e4);  // a second after "ATZ\r"
    EXPECT_FALSE(com->wire.Dtr());                 // F1 closed the port, DTR down
    EXPECT_EQ(con.Transcript(), "\xfe Preparing system for calls\r\n" + std::string(kReady) +
                                    "\xfe Closing system\r\n");
  }
}

TEST_F(CallLoopOnWire, NoCarrierAfterTheAnswerDropsDtrAndOpensAgain) {
  WriteBoardFiles(false);
  com->wire.SetRi(true);
  com->wire.OnSent([this](uint8_t) {
    const std::string& sent = com->wire.Sent();
    if (sent.size() >= 4 && sent.compare(sent.size() - 4, 4, "ATA\r") == 0) com->wire.SetRi(false);
  });
  con.WaitFor("\xfe Ring detected - answering phone\r\n").WaitFor(kReady).FunctionKey(1);
  int64_t start = PcNowUs();
  RunUntilF1();
  const std::string setUp = "ATZ\rATS0=0M0H0V0E0\r";
  EXPECT_EQ(com->wire.Sent(), setUp + "ATA\r" + setUp);
  EXPECT_EQ(com->wire.DtrDrops(), 2);  // the give-up, then F1
  // No message of its own: only the ready message again.
  EXPECT_EQ(con.Transcript(), "\xfe Preparing system for calls\r\n" + std::string(kReady) +
                                  "\xfe Ring detected - answering phone\r\n" + kReady +
                                  "\xfe Closing system\r\n");
  EXPECT_GE(PcNowUs() - start, 50LL * 1000000);
  EXPECT_EQ(ConnectSpeed, 0);
}

TEST_F(CallLoopOnWire, AnUnknownResultCodeOnTheFirstCallLeavesTheLineAtItsSpeed) {
  WriteBoardFiles(false);
  com->wire.SetRi(true);
  uint16_t speedInTheCall = 0;
  com->wire.OnSent([this, &speedInTheCall](uint8_t) {
    const std::string& sent = com->wire.Sent();
    if (sent.ends_with("ATA\r")) {
      com->wire.SetRi(false);
      com->wire.SetDcd(true);
      com->wire.SendAt(PcNowUs() + 500000, "12\r");  // after the flush: a 9600 connect
    }
    if (sent.ends_with("[Y/N]: ") && speedInTheCall == 0) {
      speedInTheCall = LineSpeed;
      com->wire.SetDcd(false);
    }
  });
  con.WaitFor("\xfe User disconnected\r\n").WaitFor("\xfe Ready for calls\r\n").FunctionKey(1);
  RunUntilF1();
  EXPECT_NE(con.Transcript().find("\xfe Connection established at 0 baud.\r\n"), std::string::npos);
  EXPECT_EQ(ConnectSpeed, 0);
  EXPECT_EQ(speedInTheCall, 2400);  // the speed the port was opened at, not 110
}

}  // namespace
