// The services' texts as a caller with ANSI colour receives them: every
// colour code as its sequence, every byte in place.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "control/globals.h"
#include "services/comments.h"
#include "services/doors.h"
#include "services/register_user.h"
#include "services/sysop_menu.h"
#include "services/user_menu.h"
#include "support/caller_fixture.h"
#include "term/output.h"

namespace {

// One service run and the texts it must send. The script queues the caller's replies, run calls
// the service, and quoted lists the expected texts in the order of their sending.
struct LiteralCase {
  const char* name;
  bool sysop;
  std::function<void(CallerScript&)> script;
  std::function<void()> run;
  // Colour and control bytes stand here as written-out escapes inside raw strings. Bytes turns
  // them into real bytes, and Ansi then turns the colour codes into the sequences sent on the
  // line.
  std::vector<std::string> quoted;  // in the board's quoted notation
};
// The case by its name in test listings, not as its bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class LiteralsTest : public CallerTest, public ::testing::WithParamInterface<LiteralCase> {};

TEST_P(LiteralsTest, ReachTheCallerExactly) {
  const LiteralCase& c = GetParam();
  // The SysOp mark comes from the case, because the same menu command answers differently: '3'
  // from an ordinary caller gives the security violation.
  CurrentUser = MakeUser("JOHN", "SMITH", "MOON", "DALLAS", "TX", "1", true, c.sysop);
  RemoteCall();
  AnsiFlag = true;
  // The replies must be queued before the service starts, since the service runs to its end within
  // the next call.
  c.script(caller);
  // CloseBoard ends the program, and HaltCode brings control back to the test when it does. The
  // code itself is checked in the door tests, so it is dropped here.
  HaltCode(c.run);
  // A reply still waiting means that its prompt never came, which explains a missing text better
  // than the search below.
  EXPECT_TRUE(caller.Done()) << caller.Pending();
  std::string sent = Received();
  size_t from = 0;
  for (const std::string& q : c.quoted) {
    // The search starts at the previous match, so the texts must appear in the listed order,
    // though other output may stand between them.
    size_t at = sent.find(Ansi(Bytes(q)), from);
    ASSERT_NE(at, std::string::npos) << q << "\nafter: " << sent.substr(from);
    // The start stays on the match and does not move past it; a text listed twice in a row would
    // therefore be satisfied by one appearance.
    from = at;
  }
}

// Two blanks, a bar, 75 dashes and a bar make 79 columns; the colour codes take up none of them.
const std::string kRuler = R"(\x8c  |\x8b)" + std::string(75, '-') + R"(\x8c|)";

// Line ends stand outside the raw strings, because inside them "\n\r" would be four plain
// characters; the compiler joins the neighbouring pieces. On the wire a line ends in LF CR, while
// the console transcript in the other tests shows CR LF. The last argument names each case, and
// test names must be made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Services, LiteralsTest,
    ::testing::Values(
        LiteralCase{"Registration", false,
                    [](CallerScript& s) {
                      // Label and colon are awaited apart, so the padding blanks between them need
                      // not be spelled out here.
                      for (const char* p : {"Password", "Phone", "City", "State abbreviation"})
                        s.WaitFor(std::string(p)).WaitFor(": ").Line("x");
                    },
                    [] { RegisterUser(); },
                    {R"(\x8a)" "\n\r",
                     "Welcome new user! Since you are new we will need to ask you a few questions.\n\r",
                     "Just fill in the information below and you are on your way to playing the game!\n\r",
                     R"(\x8eFirst name           : \x8dJOHN)" "\n\r",
                     R"(\x8eLast name            : \x8dSMITH)" "\n\r", R"(\x8ePassword             : )",
                     R"(\x8ePhone                : )", R"(\x8eCity                 : )",
                     R"(\x8eState abbreviation   : )", R"(\x8eValidated            : \x8dTrue)" "\n\r",
                     R"(\x8eSysOp                : \x8dFalse)" "\n\r",
                     R"(\x8aYour logon information has been saved. Welcome into the BBS!)" "\n\r"}},
        LiteralCase{"Comment", false, [](CallerScript& s) { s.WaitFor(":>").Line(""); }, [] { EnterComment(); },
                    {R"(\x89Comment to SysOp:)", R"(\x8cPress [RETURN] on a new line to end comment.)",
                     R"(\x8cLONG LINES WILL BE TRUNCATED! THERE IS NO WORD WRAP!)", kRuler, R"(\x8a:>)",
                     R"(\x8cThank you for the comment!)"}},
        LiteralCase{"SecurityViolation", false, [](CallerScript&) {}, [] { SysOpCommand('3'); },
                    {R"(\x07\x07\x07\x8c***!!SECURITY VIOLATION!!***\x07\x07\x07)" "\n\r"}},
        LiteralCase{"EraseComments", true, [](CallerScript&) {}, [] { SysOpCommand('5'); },
                    {R"(\x89[\x8cCOMMENT FILE ERASED\x89])"}},
        LiteralCase{"ListComments", true, [](CallerScript& s) { s.WaitFor("CONTINUE").Type("k"); },
                    [] { SysOpCommand('2'); }, {R"(\x8c<\x89PRESS ANY KEY TO CONTINUE\x8c>)" "\n\r"}},
        LiteralCase{"Game", false, [](CallerScript&) {}, [] { PlayGame(); },
                    {R"(\x8eBeaming you aboard your ship, sir.)" "\n\r", "Transporters are non-functional!\n\r",
                     R"(\x8eWelcome back, sir.)" "\n\r"}},
        LiteralCase{"SecondGameAbsent", false, [](CallerScript&) {}, [] { PlaySecondGame(); },
                    {R"(\x89Vrex Wars is NOT available on this system)" "\n\r"}},
        LiteralCase{"SecondGame", false, [](CallerScript&) {},
                    [] {
                      // Set inside the run, after the fixture has prepared the call. The case
                      // above leaves the switch alone and gets the refusal.
                      SecondGameFlag = true;
                      PlaySecondGame();
                    },
                    {R"(\x8eBeaming you aboard your ship, sir.\x8f)" "\n\r", "Transporters non-functional!\n\r",
                     "Welcome back, sir.\n\r"}},
        LiteralCase{"Editor", true, [](CallerScript&) {}, [] { RunEditor(); },
                    {R"(\x8eTransfering you to Inter-Galactic control system.)" "\n\r",
                     "Unable to establish link!\n\r", "Welcome back, sir.\n\r"}},
        LiteralCase{"CloseBoard", true, [](CallerScript& s) { s.WaitFor("[Y/N]").WaitFor(": ").Line("Y"); },
                    [] { CloseBoard(); },
                    {R"(\x8c**WARNING: SYSTEM CAN NOT BE RE-LOADED REMOTELY!**)" "\n\r",
                     R"(\x89CONFIRM SHUT-DOWN?\x8c[Y/N]\x89: )",
                     R"(\x8c\xfe \x89Remote system shut-down bye SysOp)" "\n\r",
                     R"(\x8c\xfe \x89Closing communications port. Connection will be lost)" "\n\r"}},
        LiteralCase{"Page", false, [](CallerScript&) {}, [] { PageSysOp(); },
                    {R"(\x89Paging SysOp...\x07\x8b<\x8c!\x8b>\x07\x8b<\x8c!\x8b>\x07\x8b<\x8c!\x8b>)"
                     R"(\x07\x8b<\x8c!\x8b>\x07\x8b<\x8c!\x8b>)" "\n\r"}},
        LiteralCase{"LogOff", false, [](CallerScript&) {}, [] { LogOff(); },
                    {R"(\x89ERROR: File GOODBYE.QFD is non-existant.\x8f)",
                     R"(\x8aThanks for calling,\x89 JOHN!)" "\n\r"}}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

}  // namespace
