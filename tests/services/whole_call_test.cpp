// Whole calls on the whole board: a caller behind the modem, the SysOp at the
// console, the files on disk afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "control/data_check.h"
#include "control/records.h"
#include "messages/message_files.h"
#include "pc/machine.h"
#include "support/board_harness.h"
#include "support/caller_fixture.h"
#include "support/scripted_calls.h"

namespace {

// Plays complete calls against the board, then checks the transcripts and, after the first
// scenario, the files as well. A test prepares a board directory and queues the steps of caller
// and console; nothing queued takes effect until Run plays it in a child process. The child's
// memory is gone afterwards, so the checks rest on the texts in BoardResult and on bytes read back
// from the directory. The failure text is asserted first, because a run that broke off makes the
// later checks meaningless.
TEST(WholeCall, NewCallerRegistersWritesAndTheNextCallerReads) {
  BoardHarness b;
  b.SetUpBoard();
  ScriptedLine& line = b.Line();
  line.Calls();
  ScriptedRegisterAnnLee(line);
  line.Sees("Enter your choice: ").Keys("E\r");
  line.Sees("Do you want to enter a message?[Y/N]: ").Keys("Y\r");
  line.Sees("To[ALL] : ").Keys("\r");
  line.Sees("Subject : ").Keys("Hello\r");
  line.Sees("->").Keys("First line\r").Sees("->").Keys("Second line\r").Sees("->").Keys("\r");
  line.Sees("save this message?[Y/N]: ").Keys("Y\r");
  line.Sees("private message?[Y/N]: ").Keys("N\r");
  line.Sees("Message saved!").Sees("Enter your choice: ").Keys("C\r");
  line.Sees(":>").Keys("Nice board\r").Sees(":>").Keys("\r");
  line.Sees("Thank you for the comment!").Sees("Enter your choice: ").Keys("P\r");
  line.Sees("Transporters are non-functional!").Sees("Welcome back, sir.").Sees("Enter your choice: ").Keys("O\r");
  line.Sees("Thanks for calling, ANN!").IsHungUpOn(10);
  // The next caller logs on with the password in another case and reads.
  line.Waits(2000).Calls();
  ScriptedLogOn(line, "ANN", "LEE");
  line.Sees("Enter your password: ").Keys("pW\r");
  line.Sees("Enter your choice: ").Keys("R\r");
  line.Sees("Message range: 1 to 2").Sees("[#/N/F/R/Q]: ").Keys("2\r");
  line.Sees("Second line").Sees("[#/N/F/R/Q]: ").Keys("Q\r");
  line.Sees("Enter your choice: ").HangsUp();
  b.Console().WaitFor("\xfe Ready for calls").WaitFor("\xfe Ready for calls").FunctionKey(1);
  BoardResult r = b.Run();
  ASSERT_EQ(r.failure, "") << r.caller;
  EXPECT_EQ(r.exitCode, 2);
  // r.caller holds the last call alone, so finding the message here shows that the second call
  // displayed it. The empty answer to To[ALL] comes back as All, and the board ends its lines with
  // LF before CR.
  EXPECT_NE(r.caller.find("To      : All\n\rFrom    : ANN LEE\n\rSubject : Hello\n\rPrivate : False\n\r"
                          "Read    : False\n\r\n\rFirst line\n\rSecond line\n\r"),
            std::string::npos)
      << r.caller;

  std::string users = b.ReadFile("USERS.QFD");
  ASSERT_EQ(users.size(), 4u * sizeof(UserRecord));
  UserRecord ann;
  // The file holds filler, SysOp, filler, caller, because registration writes a filler record
  // ahead of the new user. ANN is therefore record 3 counting from 0, the last of the four.
  std::memcpy(&ann, users.data() + 3 * sizeof(UserRecord), sizeof ann);
  EXPECT_EQ(ann.FirstName.View(), "ANN");
  EXPECT_EQ(ann.LastName.View(), "LEE");
  EXPECT_EQ(ann.Password.View(), "PW");
  EXPECT_EQ(ann.City.View(), "Dallas");
  EXPECT_EQ(ann.State.View(), "TX");
  EXPECT_EQ(ann.Phone.View(), "555-0199");
  EXPECT_EQ(ann.Validated, 1);
  EXPECT_EQ(ann.SysOp, 0);

  std::vector<std::string> text = FileLines(b.Path("MSGTEXT.QFD"));
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1], "First line");
  std::string headers = b.ReadFile("MESSAGE.QFD");
  ASSERT_EQ(headers.size(), 2u * sizeof(MessageHeader));
  MessageHeader h;
  std::memcpy(&h, headers.data() + sizeof h, sizeof h);
  EXPECT_EQ(h.FirstLine.Get(), 2);
  EXPECT_EQ(h.LineCount.Get(), 2);

  std::vector<std::string> comments = FileLines(b.Path("COMMENTS.QFD"));
  ASSERT_EQ(comments.size(), 4u);
  // The last five characters, the time of day, are taken from the line under test itself, so name
  // and date are checked and the time is not. A line shorter than five characters makes substr
  // throw.
  EXPECT_EQ(comments[0], "ANN LEE - Ths, 3 Mch 94! - " + comments[0].substr(comments[0].size() - 5));
  EXPECT_EQ(comments[1], "");
  EXPECT_EQ(comments[2], "Nice board");
  EXPECT_EQ(comments[3], "");

  // The checker finds the files consistent.
  char cwd[4096];
  // CheckBoardFiles takes no path, so the test moves into the board directory for it and goes back
  // before judging the report.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(b.Dir().c_str()), 0);
  DataCheckReport check = CheckBoardFiles();
  ASSERT_EQ(chdir(cwd), 0);
  // front() is evaluated only when the expectation fails, and then the list has an entry.
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
}

TEST(WholeCall, EverythingADoorWritesBeforeItEndsReachesTheCaller) {
  BoardHarness b;
  b.SetUpBoard();
  // Far more than a pty holds, from a door that ends the moment it has
  // written; its terminal turns each line end into CR LF, as a login's does.
  b.WriteFile("QF2.EXE", "#!/bin/sh\nseq 1 30000\necho LAST-LINE\n");
  ASSERT_EQ(chmod(b.Path("QF2.EXE").c_str(), 0755), 0);
  ScriptedLine& line = b.Line();
  line.Calls();
  ScriptedRegisterAnnLee(line);
  constexpr int kRuns = 5;
  for (int run = 0; run < kRuns; ++run) {
    line.Sees("Enter your choice: ").Keys("P\r");
    line.Sees("\r\n29999\r\n30000\r\nLAST-LINE\r\n").Sees("Welcome back, sir.");
  }
  line.Sees("Enter your choice: ").HangsUp();
  b.Console().WaitFor("\xfe Ready for calls").FunctionKey(1);
  BoardResult r = b.Run();
  ASSERT_EQ(r.failure, "");
  // The script has matched the tail of each run; this counts the heads, and five runs must give
  // five. The LF CR before the 1 is the board's line end, the CR LF after it the door's.
  EXPECT_EQ(Count(r.caller, "sir.\n\r1\r\n2\r\n3\r\n"), size_t(kRuns));
}

// A modem faster than the board knows (its result code unknown: no connect
// speed) on a paced line. The call runs at the speed the port was opened at,
// 2400 bit/s or 240 bytes a second, before a door and after it (not at the
// 110 bit/s of speed 0). The menu's rate is measured on the virtual clock.
TEST(WholeCall, AnUnknownConnectSpeedKeepsTheLineSpeedAcrossADoor) {
  BoardHarness b;
  b.SetUpBoard();
  b.Modem().connectSpeed = 9600;
  b.Pc().pace = true;
  b.WriteFile("QF2.EXE", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(b.Path("QF2.EXE").c_str(), 0755), 0);
  ScriptedLine& line = b.Line();
  // The script runs in the board's process: the rates come back in a file.
  struct Mark {
    size_t bytes = 0;
    int64_t us = 0;
  };
  auto mark = std::make_shared<Mark>();
  const std::string rates = b.Path("RATES.TXT");
  auto start = [&line, mark] { *mark = {line.Seen().size(), PcNowUs()}; };
  auto rate = [&line, mark, rates] {
    double perSecond = double(line.Seen().size() - mark->bytes) * 1e6 / double(PcNowUs() - mark->us);
    std::FILE* f = std::fopen(rates.c_str(), "a");
    std::fprintf(f, "%.0f\r\n", perSecond);
    std::fclose(f);
  };
  line.Calls();
  ScriptedRegisterAnnLee(line);
  line.Sees("Welcome into the BBS!").Do(start).Sees("Enter your choice: ", 120).Do(rate).Keys("P\r");
  line.Sees("Welcome back, sir.").Do(start).Sees("Enter your choice: ", 120).Do(rate).HangsUp();
  b.Console().WaitFor("\xfe Ready for calls").FunctionKey(1);
  BoardResult r = b.Run();
  ASSERT_EQ(r.failure, "");
  EXPECT_NE(r.console.find("\xfe Connection established at 0 baud."), std::string::npos);
  std::vector<std::string> measured = FileLines(rates);
  ASSERT_EQ(measured.size(), 2u) << b.ReadFile("RATES.TXT");
  for (const std::string& m : measured) {
    EXPECT_GT(std::stod(m), 200) << "bytes a second: " << measured[0] << " before the door, " << measured[1] << " after";
    EXPECT_LE(std::stod(m), 240);
  }
}

TEST(WholeCall, TheSysOpLogsOnRemotelyReadsCommentsAndClosesTheBoard) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "in colour" : "without colour");
    BoardHarness b;
    b.SetUpBoard("SECRET");
    // Written after SetUpBoard because it replaces the comment file made there. The layout is
    // heading, blank line, text, blank line, the same four lines the first test finds.
    b.WriteFile("COMMENTS.QFD", "JOHN SMITH - Wed, 2 Mch 94! - 10:00\r\n\r\nHello SysOp\r\n\r\n");
    ScriptedLine& line = b.Line();
    line.Calls();
    ScriptedLogOn(line, "system", "operator", ansi);
    line.Sees("Enter your password: ").Keys("secret\r");
    line.Sees("Quasarfall BBS  SysOp Menu").Sees("Enter your choice: ").Keys("2\r");
    line.Sees("Hello SysOp").Sees("PRESS ANY KEY TO CONTINUE").Keys("x");
    line.Sees("Enter your choice: ").Keys("3\r");
    // An x does not confirm: the board has to ask again before the Y is given.
    line.Sees("CONFIRM SHUT-DOWN?").Sees(": ").Keys("x\r");
    line.Sees("CONFIRM SHUT-DOWN?").Sees(": ").Keys("Y\r");
    line.Sees("Connection will be lost").IsHungUpOn(10);
    BoardResult r = b.Run();
    ASSERT_EQ(r.failure, "") << r.caller;
    EXPECT_EQ(r.exitCode, 2);
    // The modem hangs up when the port closes: the board ends there, with no
    // second hang-up and no modem reset for a caller who is gone.
    EXPECT_TRUE(r.console.ends_with("Connection will be lost\r\n\xfe Exiting system\r\n"))
        << r.console.substr(r.console.size() > 300 ? r.console.size() - 300 : 0);
  }
}

}  // namespace
