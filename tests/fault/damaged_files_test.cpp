// Damaged data files: the board either stops with a console message and
// the error number of the failed operation, or reads what is there and
// serves a whole call without making the damage worse. Never a crash (the
// sanitizer build runs these too).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <set>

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

using Damage = std::function<void(BoardHarness&)>;

struct DamageCase {
  const char* name;
  Damage damage;
  int exitCode;             // 0: the SysOp's call runs to its end
  const char* console;      // a stop's console message
  const char* firstMessage;  // what reading message 1 shows, when checked
  bool sysopOnFile;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void Truncate(BoardHarness& b, const char* name, size_t size) {
  std::string bytes = ReadWholeFile(b.Path(name));
  bytes.resize(size, '\0');
  b.WriteFile(name, bytes);
}

void MakeDirectory(BoardHarness& b, const char* name) {
  std::remove(b.Path(name).c_str());
  mkdir(b.Path(name).c_str(), 0755);
}

// Changes record n of a record file in place.
template <typename Record>
void EditRecord(BoardHarness& b, const char* name, size_t n, const std::function<void(Record&)>& edit) {
  std::string bytes = ReadWholeFile(b.Path(name));
  if (bytes.size() < (n + 1) * sizeof(Record)) bytes.resize((n + 1) * sizeof(Record), '\0');
  Record r;
  std::memcpy(&r, bytes.data() + n * sizeof r, sizeof r);
  edit(r);
  std::memcpy(bytes.data() + n * sizeof r, &r, sizeof r);
  b.WriteFile(name, bytes);
}

void EditHeader(BoardHarness& b, const std::function<void(MessageHeader&)>& edit) {
  EditRecord<MessageHeader>(b, "MESSAGE.QFD", 0, edit);
}

// A length byte over the field, with bytes behind the field that a reader
// must not show.
template <int N>
void OverLong(PStr<N>& s, char fill) {
  std::memset(s.ch, fill, N);
  s.len = 255;
}

// The file name each problem of a report is about.
std::set<std::string> FilesWithProblems(const DataCheckReport& r) {
  std::set<std::string> files;
  for (const std::string& p : r.problems) files.insert(p.substr(0, p.find_first_of(" :")));
  return files;
}

// The SysOp's call: log-on, read message 1, the player list, the comments,
// a comment and a message, the new message read back, log-off.
void SysOpCall(ScriptedLine& line, const DamageCase& c, long newMessage) {
  line.OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
  LogOnAs(line, "SYSTEM", "OPERATOR", c.sysopOnFile ? "SECRET" : "", c.sysopOnFile);
  ReadMessage(line, 1, c.firstMessage ? c.firstMessage : "Subject : ");
  Choose(line, "#");
  if (c.sysopOnFile) {
    Choose(line, "2");
    line.Sees("PRESS ANY KEY TO CONTINUE");
    TypeKeys(line, "k");
  }
  LeaveComment(line, {"a comment on a damaged board"});
  LeaveMessage(line, "check", {"FAULT CHECK LINE"});
  ReadMessage(line, newMessage, "FAULT CHECK LINE\n\r");
  LogOffNow(line);
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, StopWithTheErrorOrServeTheCall) {
  const DamageCase& c = GetParam();
  BoardHarness b;
  b.SetUpBoard();
  b.WriteFile("COMMENTS.QFD", "an old comment\r\n\r\n");
  c.damage(b);
  DataCheckReport before = CheckDir(b.Dir());
  std::string usersBefore = ReadWholeFile(b.Path("USERS.QFD"));
  long newMessage = long(ReadWholeFile(b.Path("MESSAGE.QFD")).size() / kHeader) + 1;
  b.StuckAfterSeconds(120);
  if (c.exitCode == 0) SysOpCall(b.Line(), c, newMessage);

  BoardResult r = b.Run();

  if (c.exitCode != 0) {
    EXPECT_EQ(r.exitCode, c.exitCode) << r.failure << "\n" << r.console;
    EXPECT_NE(r.console.find(c.console), std::string::npos) << r.console;
    return;
  }
  EXPECT_EQ(r.failure, "") << r.console;
  EXPECT_EQ(r.exitCode, 0);
  // Whatever was damaged before is all that is damaged after.
  DataCheckReport after = CheckDir(b.Dir());
  for (const std::string& f : FilesWithProblems(after))
    EXPECT_TRUE(FilesWithProblems(before).count(f)) << "the call damaged " << f << ":\n" << Describe(after);
  // The old callers are all still there.
  std::string usersAfter = ReadWholeFile(b.Path("USERS.QFD"));
  size_t whole = usersBefore.size() / kUser * kUser;
  EXPECT_EQ(usersAfter.substr(0, whole), usersBefore.substr(0, whole));
}

const DamageCase kCases[] = {
    // Record files cut short or padded: the record count rounds.
    {"UsersTornAfterTheSysOp", [](BoardHarness& b) { Truncate(b, "USERS.QFD", 2 * kUser + 700); }, 0, nullptr,
     nullptr, true},
    {"UsersOddRecordCount", [](BoardHarness& b) { Truncate(b, "USERS.QFD", 3 * kUser); }, 0, nullptr, nullptr, true},
    {"UsersTornSysOp", [](BoardHarness& b) { Truncate(b, "USERS.QFD", kUser + 100); }, 0, nullptr, nullptr, false},
    {"UsersEmpty", [](BoardHarness& b) { b.WriteFile("USERS.QFD", ""); }, 0, nullptr, nullptr, false},
    {"MessagesTorn", [](BoardHarness& b) { Truncate(b, "MESSAGE.QFD", kHeader + 30); }, 0, nullptr, nullptr, true},
    {"ConfigTorn", [](BoardHarness& b) { Truncate(b, "CONFIG.QFD", 500); }, 100, "\xfe File error 100: Disk read error",
     nullptr, true},
    {"ConfigEmpty", [](BoardHarness& b) { b.WriteFile("CONFIG.QFD", ""); }, 100, "\xfe File error 100", nullptr, true},
    {"MaintTorn", [](BoardHarness& b) { Truncate(b, "MAINT.QFD", 100); }, 100, "\xfe File error 100", nullptr, true},
    // Fields out of their range.
    {"ConfigAbsentPort",
     [](BoardHarness& b) { EditRecord<ConfigRecord>(b, "CONFIG.QFD", 0, [](ConfigRecord& c) { c.ComPort = 3; }); },
     1, "\xfe Error opening communications port", nullptr, true},
    {"ConfigOddNumbersAndFlags",
     [](BoardHarness& b) {
       EditRecord<ConfigRecord>(b, "CONFIG.QFD", 0, [](ConfigRecord& c) {
         c.GameMinutes = -32768;
         c.VoiceValidation = 7;
         c.SpeakerOn = 200;
       });
     },
     0, nullptr, nullptr, true},
    {"UserFieldsFullOfControlAndColourBytes",
     [](BoardHarness& b) {
       EditRecord<UserRecord>(b, "USERS.QFD", 3, [](UserRecord& u) {
         std::memset(static_cast<void*>(&u), 0x8C, sizeof u);
         for (PStr<255>* s : {&u.FirstName, &u.LastName, &u.Password, &u.City, &u.State, &u.Phone}) {
           for (int i = 0; i < 255; ++i) s->ch[i] = uint8_t(i % 3 == 0 ? 0x1A : i % 3 == 1 ? 0x0D : 0x85);
           s->len = 255;
         }
         u.Validated = 9;
         u.SysOp = 0;
       });
     },
     0, nullptr, nullptr, true},
    // Length bytes over the size of a header's string fields.
    {"HeaderLengthsOverTheirFields",
     [](BoardHarness& b) {
       EditHeader(b, [](MessageHeader& h) {
         OverLong(h.To, 'T');
         OverLong(h.From, 'F');
         OverLong(h.Subject, 'S');
       });
     },
     0, nullptr, "Subject : SSSSSSSSSSSSSSSSSSSS\n\r", true},
    {"FirstLinePastTheEndOfTheText",
     [](BoardHarness& b) {
       EditHeader(b, [](MessageHeader& h) {
         h.FirstLine = 500;
         h.LineCount = 3;
       });
     },
     0, nullptr, nullptr, true},
    {"FirstLineZeroAndHugeCount",
     [](BoardHarness& b) {
       EditHeader(b, [](MessageHeader& h) {
         h.FirstLine = 0;
         h.LineCount = -1;
         h.Private = 5;
       });
     },
     0, nullptr, nullptr, true},
    {"FirstLineNegative",
     [](BoardHarness& b) {
       EditHeader(b, [](MessageHeader& h) {
         h.FirstLine = -2;
         h.LineCount = 88;
       });
     },
     0, nullptr, nullptr, true},
    // Text files with odd contents.
    {"MessageTextEmpty", [](BoardHarness& b) { b.WriteFile("MSGTEXT.QFD", ""); }, 0, nullptr, nullptr, true},
    {"MessageTextWithoutItsLastLineEnd",
     [](BoardHarness& b) { b.WriteFile("MSGTEXT.QFD", "Quasarfall BBS v.1.00C Beta is now up and functioning!"); },
     0, nullptr, "is now up and functioning!\n\r", true},
    {"MessageTextLineOfAThousandBytes",
     [](BoardHarness& b) { b.WriteFile("MSGTEXT.QFD", std::string(1000, 'L') + "\r\n"); }, 0, nullptr,
     nullptr, true},
    {"MessageTextEndedByCtrlZ",
     [](BoardHarness& b) { b.WriteFile("MSGTEXT.QFD", "first line\r\n\x1a\x1a\x1a"); }, 0, nullptr,
     "first line\n\r", true},
    {"CommentsWithNulAndLoneLineFeeds",
     [](BoardHarness& b) { b.WriteFile("COMMENTS.QFD", std::string("a\0b\nc\n\n\r", 8) + std::string(300, 'x')); }, 0,
     nullptr, nullptr, true},
    // A directory where a file should be.
    {"UsersIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "USERS.QFD"); }, EISDIR,
     "\xfe File error 21: Is a directory", nullptr, true},
    {"ConfigIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "CONFIG.QFD"); }, EISDIR, "\xfe File error 21",
     nullptr, true},
    {"MaintIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "MAINT.QFD"); }, EISDIR, "\xfe File error 21",
     nullptr, true},
    {"MessagesIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "MESSAGE.QFD"); }, EISDIR, "\xfe File error 21",
     nullptr, true},
    {"MessageTextIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "MSGTEXT.QFD"); }, EISDIR,
     "\xfe File error 21", nullptr, true},
    {"CommentsIsADirectory", [](BoardHarness& b) { MakeDirectory(b, "COMMENTS.QFD"); }, EISDIR, "\xfe File error 21",
     nullptr, true},
    {"DisplayFilesAreDirectories",
     [](BoardHarness& b) {
       for (const char* f : {"PREFILE.QFD", "WELCOME.QFD", "BULLETIN.QFD", "GOODBYE.QFD", "QFMESG.DAT"})
         MakeDirectory(b, f);
     },
     0, nullptr, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// USERS.QFD cut short: the start says so, and a registration neither takes
// record 1 (the SysOp's, cut down to less than a record) nor overwrites a
// torn caller's record; the torn bytes go to USERS.BAD, said once.
TEST(DamagedUsersFile, IsReportedAtStartAndRegistrationBuildsPastTheTornRecord) {
  struct Case {
    size_t size;
    long newRecord;
    const char* first;  // the new caller
    const char* last;
  } cases[] = {{3075, 3, "SYSTEM", "OPERATOR"}, {6000, 5, "ZED", "VEGA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    BoardHarness b;
    b.SetUpBoard();
    EditRecord<UserRecord>(b, "USERS.QFD", 3, [](UserRecord& u) {
      u = MakeUser("ANN", "LEE", "MOON", "RENO", "NV", "555-0102", true, false);
    });
    Truncate(b, "USERS.QFD", c.size);
    const std::string before = ReadWholeFile(b.Path("USERS.QFD"));
    const size_t whole = c.size / kUser * kUser;
    // With 3075 bytes the SysOp's own name is not found (his record is
    // torn): a caller who types it registers, without SysOp rights.
    LogOnAs(b.Line(), c.first, c.last, "MINE", false);
    LogOffNow(b.Line());
    b.Line().OnEnd([](bool ok) { throw PcHalted{ok ? 0 : -3}; });
    b.StuckAfterSeconds(120);
    BoardResult r = b.Run();
    EXPECT_EQ(r.failure, "") << r.console;
    EXPECT_EQ(r.exitCode, 0);

    const std::string torn = "\xfe USERS.QFD: " + std::to_string(c.size) + " bytes is not a whole number";
    EXPECT_EQ(CountOf(r.console, torn), 1u) << r.console;
    EXPECT_LT(r.console.find(torn), r.console.find("\xfe System initialized."));
    if (c.size < 2 * kUser) {
      EXPECT_EQ(CountOf(r.console, "\xfe USERS.QFD holds no SysOp record (record 1)"), 1u);
    }
    EXPECT_EQ(CountOf(r.console, "\xfe USERS.QFD ends in " + std::to_string(c.size - whole) +
                                     " bytes of a torn record; they are kept in USERS.BAD"),
              1u);
    EXPECT_EQ(ReadWholeFile(b.Path("USERS.BAD")), before.substr(whole));

    const std::string after = ReadWholeFile(b.Path("USERS.QFD"));
    ASSERT_EQ(after.size(), size_t(c.newRecord + 1) * kUser);
    // Every byte that was there is there still, the torn record's too.
    EXPECT_EQ(after.substr(0, c.size), before);
    UserRecord added;
    std::memcpy(&added, after.data() + c.newRecord * kUser, kUser);
    EXPECT_EQ(added.FirstName.Str(), c.first);
    EXPECT_EQ(added.Password.Str(), "MINE");
    EXPECT_EQ(added.SysOp, 0);
  }
}

}  // namespace
