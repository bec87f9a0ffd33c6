#include "term/hotkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "control/globals.h"
#include "runtime/exitproc.h"
#include "serial/com_port.h"
#include "support/call_fixture.h"
#include "support/script_console.h"
#include "support/temp_dir.h"
#include "term/input.h"
#include "term/output.h"

namespace {

const std::string kBar(3, '\xcd');
const std::string kModemReset = "ATM1H0S0=0E0\r";
const std::string kDisconnectLines = "\xfe User disconnected\r\n\xfe Ready for calls\r\n";

// The chat banners as the caller receives them with ANSI colour.
std::string AnsiBanner(const std::string& state) {
  return AnsiColor(14) + kBar + AnsiColor(10) + "Chat mode " + AnsiColor(12) + state + AnsiColor(14) + kBar +
         AnsiColor(15) + "\n\r";
}

// Console text after which the chat's polling loop is the next to read a key.
const std::string kChatOnShown = "Chat mode ON" + kBar + "\r\n";

class HotKeyTest : public CallFixture {};

TEST_F(HotKeyTest, F1DuringOutputDropsTheLineAndStopsWithCodeTwo) {
  Con().FunctionKey(1);
  try {
    Print("ABC");
    FAIL() << "no stop";
  } catch (const PcHalted& h) {
    EXPECT_EQ(h.code, 2);
  }
  EXPECT_EQ(Wire().DtrDrops(), 1);
  EXPECT_EQ(ConsoleOut(), "A");  // no message
}

TEST_F(HotKeyTest, F1WhileWaitingStopsWithCodeTwo) {
  Con().FunctionKey(1);
  try {
    WaitKey();
    FAIL() << "no stop";
  } catch (const PcHalted& h) {
    EXPECT_EQ(h.code, 2);
  }
  EXPECT_EQ(Wire().DtrDrops(), 1);
  EXPECT_EQ(ConsoleOut(), "");
}

TEST_F(HotKeyTest, F2ShowsTheKeyHelpAndTheTextGoesOn) {
  Con().FunctionKey(2);
  Print("ABC");
  EXPECT_EQ(ConsoleOut(), "ABC");
  EXPECT_EQ(ScriptConsole::RowText(25).substr(0, 23), "F1-Exit BBS \xb3 F2-This m");
}

TEST_F(HotKeyTest, F5DuringOutputShowsTheEmergencyFileThenDisconnects) {
  AnsiFlag = true;
  WriteFileBytes("EMERGNCY.QFD", "Going down\r\n");
  Con().FunctionKey(5);
  Print("A\x8c" "BC");
  EXPECT_TRUE(HangUpFlag);
  // The rest of the text is abandoned, colour codes included.
  EXPECT_EQ(ConsoleOut(), "AGoing down\r\n" + kDisconnectLines);
  EXPECT_EQ(LineOut(), "A" + AnsiColor(11) + "Going down\n\r" + kModemReset);
}

TEST_F(HotKeyTest, F5WhileWaitingGivesZeroAndLosesTheCallersByte) {
  CallerTypes("c");
  Settle();
  Con().FunctionKey(5);
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_TRUE(HangUpFlag);
  // No EMERGNCY.QFD: its error line, then the hang-up.
  EXPECT_EQ(ConsoleOut(), "ERROR: File EMERGNCY.QFD is non-existant.\r\n" + kDisconnectLines);
}

// The carrier drops as the emergency file goes out: the line that met it
// has ended the call, and the log-off key drops the line no second time.
TEST_F(HotKeyTest, F5WithTheCarrierDroppingInTheFileDisconnectsOnce) {
  WriteFileBytes("EMERGNCY.QFD", "Going down\r\nNow\r\n");
  Wire().OnSent([&](uint8_t b) {
    if (b == 'G') Wire().SetDcd(false);
  });
  Con().FunctionKey(5);
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_TRUE(HangUpFlag);
  EXPECT_EQ(Wire().DtrDrops(), 1);
  EXPECT_EQ(ConsoleOut(), "G" + kDisconnectLines);
  EXPECT_EQ(LineOut(), "G" + kModemReset);
}

TEST_F(HotKeyTest, F6TogglesTheSysOpFlagOnlyWhileWaiting) {
  CurrentUser.SysOp = 0;
  Con().FunctionKey(6).Key('a').FunctionKey(6).Key('b');
  EXPECT_EQ(WaitKey(), 'a');
  EXPECT_EQ(CurrentUser.SysOp, 1);
  EXPECT_EQ(WaitKey(), 'b');
  EXPECT_EQ(CurrentUser.SysOp, 0);
  Con().FunctionKey(6);
  Print("ABC");
  EXPECT_EQ(CurrentUser.SysOp, 0);
  EXPECT_FALSE(HandleHotKey(0x40, HotKeyPlace::DuringOutput));
  EXPECT_EQ(CurrentUser.SysOp, 0);
  EXPECT_FALSE(HandleHotKey(0x40, HotKeyPlace::WhileWaiting));
  EXPECT_EQ(CurrentUser.SysOp, 1);
}

TEST_F(HotKeyTest, OtherScanCodesDoNothing) {
  for (uint8_t scan : {0x3D, 0x41, 0x48, 0x00}) {
    EXPECT_FALSE(HandleHotKey(scan, HotKeyPlace::DuringOutput));
    EXPECT_FALSE(HandleHotKey(scan, HotKeyPlace::WhileWaiting));
  }
  EXPECT_FALSE(HangUpFlag);
  EXPECT_EQ(ConsoleOut(), "");
  EXPECT_EQ(LineOut(), "");
}

TEST_F(HotKeyTest, ChatBannersAndColours) {
  AnsiFlag = true;
  // The SysOp types 'o'; the caller then types 'h', 'i' and ^Z.
  Con().WaitFor(kChatOnShown).Key('o');
  CallerTypes("hi\x1a", 10);
  Chat();
  EXPECT_EQ(LineOut(), "\n\r" + AnsiBanner("ON") + AnsiColor(14) + "o" + AnsiColor(12) + "h" + AnsiColor(12) +
                           "i" + AnsiColor(12) + AnsiBanner("OFF"));
  EXPECT_EQ(ConsoleOut(), "\r\n" + kBar + "Chat mode ON" + kBar + "\r\nohi" + kBar + "Chat mode OFF" + kBar + "\r\n");
  EXPECT_EQ(ConsoleColor(), 15);
}

TEST_F(HotKeyTest, ChatWithoutAnsiShowsBannersWithoutColour) {
  Con().WaitFor(kChatOnShown).FunctionKey(4);
  Chat();
  EXPECT_EQ(LineOut(), "\n\r" + kBar + "Chat mode ON" + kBar + "\n\r" + kBar + "Chat mode OFF" + kBar + "\n\r");
}

TEST_F(HotKeyTest, ChatEditingKeysFromBothSides) {
  // Console: return and backspace at once; after the caller's return, a
  // bell and F2 (ignored in chat). Caller: return, backspace, bell, line
  // feed (passed on like a letter), ^Z.
  CallerTypes("\r\b\x07\n\x1a", 10);
  Con().WaitFor(kChatOnShown).Key('\r').Key('\b').WaitFor("\b \b\r\n").Key('\x07').FunctionKey(2);
  Chat();
  EXPECT_TRUE(Con().Done());
  EXPECT_EQ(LineOut(), "\n\r" + kBar + "Chat mode ON" + kBar + "\n\r" +
                           "\n\r\b \b"       // the SysOp's return and backspace
                           "\n\r\b \b\n" +  // the caller's return, backspace and line feed
                           kBar + "Chat mode OFF" + kBar + "\n\r");
  EXPECT_EQ(ScriptConsole::RowText(25), "");
  EXPECT_EQ(Con().Bells(), 0);
}

TEST_F(HotKeyTest, CtrlZAndF4InTheSamePassEndTheChatOnce) {
  AnsiFlag = true;
  CallerTypes("xy\x1a");  // the banners' two Prints take x and y
  Settle();
  Con().WaitFor(kChatOnShown).FunctionKey(4);
  Chat();
  EXPECT_EQ(LineOut(), "\n\r" + AnsiBanner("ON") + AnsiColor(12) + AnsiColor(14) + AnsiBanner("OFF"));
}

// The caller is gone as the chat opens and the SysOp types on until F4: the
// ON banner meets the dropped carrier, and nothing after it goes out (each
// colour or character, and the OFF banner, would drop the line again).
TEST_F(HotKeyTest, ChatWithTheCarrierGoneDisconnectsOnce) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "colour" : "plain");
    HangUpFlag = false;
    AnsiFlag = ansi;
    Wire().SetDcd(false);
    const int drops = Wire().DtrDrops();
    Con().Key('o').Key('k').Key('\r').Key('\b').FunctionKey(4);
    Chat();
    EXPECT_TRUE(Con().Done());
    EXPECT_TRUE(HangUpFlag);
    EXPECT_EQ(Wire().DtrDrops(), drops + 1);
    EXPECT_EQ(ConsoleOut(), "\r\n" + kDisconnectLines);
    EXPECT_EQ(LineOut(), "\n\r" + kModemReset);
  }
}

TEST_F(HotKeyTest, F4DuringOutputChatsThenTheTextGoesOn) {
  Con().FunctionKey(4).WaitFor(kChatOnShown).FunctionKey(4);
  PrintLn("ABC");
  EXPECT_EQ(ConsoleOut(), "A\r\n" + kBar + "Chat mode ON" + kBar + "\r\n" + kBar + "Chat mode OFF" + kBar +
                              "\r\nBC\r\n");
}

TEST_F(HotKeyTest, F4WhileWaitingChatsThenGoesOnWaiting) {
  Con().FunctionKey(4).WaitFor(kChatOnShown).FunctionKey(4).WaitFor("OFF" + kBar + "\r\n").Key('k');
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_FALSE(HangUpFlag);
}

}  // namespace
