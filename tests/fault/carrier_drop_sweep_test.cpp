// A caller whose carrier drops after any byte of his visit: each flow runs
// once to learn what the caller receives and how the data files change,
// then again for every byte k (a sample of them unless QF_SOAK=1) with the
// carrier dropped the moment byte k has left. Every replay must end the
// call with one Disconnect (one "User disconnected", one DTR drop, one
// modem reset as the last thing sent), return soon, and leave the data
// files as the first run had them at byte k, or with at most the one store
// the caller had already answered for. A third round has the caller's last
// byte before the drop an XOFF: the stop must not outlive his call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/globals.h"
#include "fault/fault_util.h"
#include "messages/message_files.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"
#include "services/serve_caller.h"
#include "services/user_menu.h"
#include "support/caller_fixture.h"
#include "support/temp_dir.h"
#include "term/output.h"

namespace {

using Steps = std::vector<std::pair<std::string, std::string>>;

const std::string kReset = "ATM1H0S0=0E0\r";
const std::string kDisconnected = "\xfe User disconnected";
// Longest a call may take to end after its carrier dropped: one Disconnect
// (a second), the wait of the log-off or a page signal, and no more.
constexpr int64_t kEndWithinUs = 4'000'000;
// Replays per flow and mode in an ordinary run; every byte in a soak run.
constexpr size_t kSampleReplays = 160;

const char* const kDataFiles[] = {"USERS.QFD", "MESSAGE.QFD", "MSGTEXT.QFD", "COMMENTS.QFD"};

using FileBytes = std::vector<std::string>;  // one per data file

FileBytes DataFiles() {
  FileBytes all;
  for (const char* name : kDataFiles) all.push_back(ReadFileBytes(name));
  return all;
}

// The names of the data files that differ.
std::string Differing(const FileBytes& a, const FileBytes& b) {
  std::string names;
  for (size_t i = 0; i < std::size(kDataFiles); ++i)
    if (a[i] != b[i]) names += std::string(" ") + kDataFiles[i];
  return names;
}

// Lines of a display file, each with colour codes inside it, so a drop can
// land in the middle of a colour sequence.
std::string DisplayFile(const char* what, int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "\x8a" + std::string(what) + " " + std::to_string(i) + "\x8e" " of the rim\r\n";
  return text;
}

// What the flows find on file besides the fixture's: the display files (the
// bulletin two pages long), a caller JOHN SMITH, a private message 2 and a
// public message 3 of three lines.
void PrepareBoard() {
  WriteFileBytes("PREFILE.QFD", DisplayFile("Prefile", 2));
  WriteFileBytes("WELCOME.QFD", DisplayFile("Welcome", 2));
  WriteFileBytes("BULLETIN.QFD", DisplayFile("Bulletin", 25));
  WriteFileBytes("QFMESG.DAT", DisplayFile("News", 3));
  WriteFileBytes("TOPTEN.TXT", DisplayFile("Pilot", 3));
  WriteFileBytes("GOODBYE.QFD", DisplayFile("Goodbye", 2));
  UserRecord john = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "214-555-0101", true, false);
  WriteRecordAt("USERS.QFD", UserRecord{});
  WriteRecordAt("USERS.QFD", john);
  MessageHeader secret{};
  secret.To = "ANN LEE";
  secret.Subject = "Eyes only";
  secret.From = "JOHN SMITH";
  secret.Private = 1;
  const MessageLine secretText[] = {MessageLine("Top secret.")};
  AppendMessage(secret, secretText, 1);
  MessageHeader dock{};
  dock.To = "All";
  dock.Subject = "Docking";
  dock.From = "ANN LEE";
  const MessageLine dockText[] = {MessageLine("Dock at bay 4."), MessageLine("Bring fuel."),
                                  MessageLine("\x8c" "Red alert" "\x8f" " over.")};
  AppendMessage(dock, dockText, 3);
}

struct Flow {
  const char* name;
  bool logOn;  // the whole visit; else the menu for a known caller
  bool sysOp;  // the menu's caller is the SysOp
  Steps steps;
  // The replays start after the end of this text (the bytes before it are
  // swept by another flow); empty: from the first byte.
  const char* from = "";
  bool secondGame = false;
};

// One visit on a fresh board: the fixture made anew for every replay.
class Visit : public CallerTest {
 public:
  struct Result {
    std::string sent;
    std::string console;
    int dtrDrops = 0;
    bool hungUp = false;
    std::string failure;             // an exception out of the board
    int64_t endUs = 0;               // virtual time the flow returned
    int64_t dropUs = -1;             // ... and the carrier dropped
    std::vector<FileBytes> states;   // data files, each change (first run only)
    std::vector<size_t> stateAt;     // state index after each byte (first run only)
    FileBytes files;                 // data files at the end
  };

  Visit() { SetUp(); }
  ~Visit() override { TearDown(); }

  // The first run (dropAfter 0) ends at its last step and notes how the
  // data files change; a replay drops the carrier after byte dropAfter.
  Result Run(const Flow& f, bool ansi, size_t dropAfter, bool xoffAtDrop = false) {
    PrepareBoard();
    SecondGameFlag = f.secondGame;
    if (!f.logOn) {
      CurrentUser = f.sysOp ? MakeUser("SYSTEM", "OPERATOR", "STARGATE", "TULSA", "OK", "918-555-0100", true, true)
                            : MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "214-555-0101", true, false);
    }
    RemoteCall();
    Result r;
    if (dropAfter == 0) r.states.push_back(DataFiles());
    AnswerOnTheWire(f.steps, dropAfter, xoffAtDrop);
    onWireByte = [&] {
      if (dropAfter != 0) {
        if (wireSeen.size() == dropAfter) r.dropUs = PcNowUs();
        return;
      }
      FileBytes now = DataFiles();
      if (now != r.states.back()) r.states.push_back(now);
      r.stateAt.push_back(r.states.size() - 1);
    };
    try {
      if (f.logOn) {
        ServeCaller();
      } else {
        AnsiFlag = ansi;
        UserMenu();
      }
    } catch (const PcHalted& h) {
      r.failure = "halted with " + std::to_string(h.code);
    } catch (const std::exception& e) {
      r.failure = e.what();
    }
    onWireByte = nullptr;
    r.endUs = PcNowUs();
    r.sent = wireSeen;
    r.console = con.Transcript();
    r.dtrDrops = com.wire.DtrDrops();
    r.hungUp = HangUpFlag;
    r.files = DataFiles();
    return r;
  }

 private:
  void TestBody() override {}
};

// The answer to the ANSI question, filled in by InMode for each sweep.
const char* const kAnsiAnswer = "?";

// A log-on: the greeting (the newspaper read when asked for), the names
// confirmed, then the steps after them, the bulletin's page and the menu.
Steps LogOnSteps(bool newspaper, const char* first, const char* last, Steps afterNames) {
  Steps steps = {{"ANSI graphics?[Y/N]: ", kAnsiAnswer}, {"Newspaper?", newspaper ? "y\r" : "n\r"}};
  if (newspaper) steps.push_back({"CONTINUE", " "});
  steps.insert(steps.end(), {{"REAL FIRST", std::string(first) + "\r"},
                             {"REAL LAST", std::string(last) + "\r"},
                             {"[Y/N]", "y\r"}});
  steps.insert(steps.end(), afterNames.begin(), afterNames.end());
  steps.insert(steps.end(), {{"CONTINUE", " "}, {"choice: ", ""}});
  return steps;
}

std::vector<Flow> Flows() {
  std::vector<Flow> flows;
  // A known caller gets a wrong password first.
  flows.push_back(
      {"KnownCaller", true, false, LogOnSteps(true, "john", "smith", {{"password: ", "sun\r"}, {"password: ", "moon\r"}})});
  flows.push_back({"Registration", true, false,
                   LogOnSteps(false, "zed", "vega",
                              {{"Password             : ", "pw\r"},
                               {"Phone                : ", "555-0199\r"},
                               {"City                 : ", "RENO\r"},
                               {"State abbreviation   : ", "NV\r"}}),
                   "Searching"});

  // Menu commands; the first menu is swept by the player list (the SysOp's
  // whole menu) and by the known caller.
  auto command = [&](const char* name, bool sysOp, Steps steps, bool secondGame = false) {
    steps.insert(steps.begin(), {"choice: ", std::string(1, name[0]) + "\r"});
    flows.push_back({name, false, sysOp, steps, "choice: ", secondGame});
  };
  flows.push_back({"PlayerList", false, true, {{"choice: ", "#\r"}, {"choice: ", ""}}});
  command("Topten", false, {{"CONTINUE", " "}, {"choice: ", ""}});
  command("Newspaper", false, {{"CONTINUE", " "}, {"choice: ", ""}});
  command("Bulletins", false, {{"CONTINUE", " "}, {"choice: ", ""}});
  command("Comment", false, {{":>", "The reactor hums.\r"}, {":>", "Fix the gate.\r"}, {":>", "\r"}, {"choice: ", ""}});
  command("Enter", false,
          {{"message?[Y/N]: ", "y\r"},
           {"To[ALL] : ", "ann lee\r"},
           {"Subject : ", "Warp\r"},
           {"->", "First line.\r"},
           {"->", "Second line.\r"},
           {"->", "\r"},
           {"save this message?[Y/N]: ", "y\r"},
           {"private message?[Y/N]: ", "n\r"},
           {"choice: ", ""}});
  const char* range = "[#/N/F/R/Q]: ";
  command("Read", false,
          {{range, "2\r"}, {range, "3\r"}, {range, "9\r"}, {range, "n\r"}, {range, "q\r"}, {"choice: ", ""}});
  command("!Page", false, {{"choice: ", ""}});
  command("Off", false, {});
  command("2ListComments", true, {{"CONTINUE", " "}, {"choice: ", ""}});
  command("5EraseComments", true, {{"choice: ", ""}});
  command("3CloseBoard", true, {{"SHUT-DOWN?", "n\r"}, {"choice: ", ""}});
  command("Play", false, {{"choice: ", ""}});
  command("Wars", false, {{"choice: ", ""}}, true);
  command("1Editor", true, {{"choice: ", ""}});
  return flows;
}

Flow InMode(Flow f, bool ansi) {
  for (auto& step : f.steps)
    if (step.second == kAnsiAnswer) step.second = ansi ? "y\r" : "n\r";
  return f;
}

std::string Around(const std::string& sent, size_t k) {
  size_t from = k > 40 ? k - 40 : 0;
  std::string s = sent.substr(from, k - from) + "<drop>" + sent.substr(k, 20);
  std::string shown;
  for (char c : s) shown += uint8_t(c) < 0x20 || uint8_t(c) > 0x7e ? '.' : c;
  return shown;
}

void Sweep(const Flow& plain, bool ansi, bool xoffAtDrop) {
  const Flow f = InMode(plain, ansi);
  Visit::Result ref;
  {
    Visit v;
    ref = v.Run(f, ansi, 0);
  }
  ASSERT_EQ(ref.failure, "");
  ASSERT_TRUE(ref.hungUp);
  ASSERT_EQ(Count(ref.console, kDisconnected), 1u) << ref.console;
  // The first run ends by a drop at its last step or by the log-off: the
  // modem reset is the last thing sent.
  ASSERT_TRUE(ref.sent.ends_with(kReset));
  const size_t total = ref.sent.size() - kReset.size();
  size_t first = 1;
  if (*f.from) {
    size_t at = ref.sent.find(f.from);
    ASSERT_NE(at, std::string::npos) << f.from;
    first = at + std::string(f.from).size();
  }
  std::vector<size_t> drops;
  for (size_t k = first; k <= total; ++k) drops.push_back(k);
  ASSERT_FALSE(drops.empty());
  size_t stride = SoakRun() ? 1 : std::max<size_t>(1, (drops.size() + kSampleReplays - 1) / kSampleReplays);
  // An odd stride with a varying start lands on every kind of byte in turn.
  if (stride > 1 && stride % 2 == 0) ++stride;
  int faults = 0;
  std::string firstFaults;
  for (size_t i = stride > 1 ? drops.size() % stride / 2 : 0; i < drops.size(); i += stride) {
    const size_t k = drops[i];
    Visit v;
    Visit::Result r = v.Run(f, ansi, k, xoffAtDrop);
    ASSERT_EQ(r.sent.substr(0, k), ref.sent.substr(0, k)) << "replay parted from the first run before byte " << k;
    std::string tail = r.sent.substr(k);
    std::vector<std::string> wrong;
    if (!r.failure.empty()) wrong.push_back(r.failure);
    if (!r.hungUp) wrong.push_back("call not ended");
    if (size_t n = Count(r.console, kDisconnected); n != 1) wrong.push_back(std::to_string(n) + " disconnects");
    if (r.dtrDrops != 1) wrong.push_back(std::to_string(r.dtrDrops) + " DTR drops");
    if (Count(tail, kReset) != 1 || !tail.ends_with(kReset)) wrong.push_back("sent after the drop: " + Plain(tail));
    if (r.endUs - r.dropUs > kEndWithinUs) wrong.push_back("ended " + std::to_string(r.endUs - r.dropUs) + " us late");
    size_t at = ref.stateAt[k - 1];
    if (r.files != ref.states[at] && (at + 1 == ref.states.size() || r.files != ref.states[at + 1]))
      wrong.push_back("data files unlike the first run's at the drop:" + Differing(r.files, ref.states[at]));
    if (wrong.empty()) continue;
    if (++faults <= 4) {
      firstFaults += "drop after byte " + std::to_string(k) + " [" + Around(r.sent, k) + "]:";
      for (const std::string& w : wrong) firstFaults += " " + w + ";";
      firstFaults += "\n";
    }
  }
  EXPECT_EQ(faults, 0) << f.name << (ansi ? " with colour" : " plain") << (xoffAtDrop ? ", XOFF at the drop" : "")
                       << ", bytes " << first << "-" << total
                       << " stride " << stride << ":\n"
                       << firstFaults;
}

void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

class CarrierDropSweep : public ::testing::TestWithParam<Flow> {};

TEST_P(CarrierDropSweep, EveryByteEndsTheCallOnceAndKeepsTheFiles) {
  for (bool ansi : {true, false}) Sweep(GetParam(), ansi, false);
  Sweep(GetParam(), false, true);
}

INSTANTIATE_TEST_SUITE_P(Flows, CarrierDropSweep, ::testing::ValuesIn(Flows()),
                         [](const ::testing::TestParamInfo<Flow>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name))
                             if (isalnum(uint8_t(c))) name += c;
                           return name;
                         });

}  // namespace
