// The SysOp's function keys during a call, and chat.
//
// Print and WaitKey hand every extended console key they read to
// HandleHotKey; this is the one place that says what each key does there.
// The call-waiting loop handles its own keys.
#include "term/hotkeys.h"

#include "control/globals.h"
#include "pc/console.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"
#include "serial/com_port.h"
#include "serial/com_receive.h"
#include "term/output.h"
#include "term/screen_frame.h"
#include "term/show_file.h"

namespace {

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF2 = 0x3C;
constexpr uint8_t kScanF4 = 0x3E;
constexpr uint8_t kScanF5 = 0x3F;
constexpr uint8_t kScanF6 = 0x40;

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

// What the caller types shows in light red, what the SysOp types in yellow.
constexpr int kCallerColor = 12;
constexpr int kSysOpColor = 14;

constexpr const char* kChatOn = "\x8e\xcd\xcd\xcd\x8a" "Chat mode \x8c" "ON\x8e\xcd\xcd\xcd\x8f";
constexpr const char* kChatOff = "\x8e\xcd\xcd\xcd\x8a" "Chat mode \x8c" "OFF\x8e\xcd\xcd\xcd\x8f";

// One typed character, shown on both sides.
void ChatChar(uint8_t c) {
  switch (c) {
    case kReturn:
      PrintLn();
      break;
    case kBackspace:
      Print("\b \b");
      break;
    case kBell:
      break;
    default:
      Print(CharStr(c));
  }
}

}  // namespace

bool HandleHotKey(uint8_t scan, HotKeyPlace place) {
  switch (scan) {
    case kScanF1:
      // No word to the caller nor on the console: the line drops, the program ends.
      LogEvent("the SysOp ends the call and the board (F1)");
      ComClose(true);
      Halt(2);
    case kScanF2:
      ShowKeyHelp();
      return false;
    case kScanF4:
      Chat();
      return false;
    case kScanF5:
      LogEvent("the SysOp ends the call (F5, emergency log-off)");
      ShowFile("EMERGNCY.QFD");
      // A carrier that dropped while the file went out has ended the call.
      if (!HangUpFlag) Disconnect();
      return true;
    case kScanF6:
      // In memory only: the user file is not written, the next log-on
      // replaces it.
      if (place == HotKeyPlace::WhileWaiting) CurrentUser.SysOp = CurrentUser.SysOp ? 0 : 1;
      return false;
    default:
      return false;
  }
}

void Chat() {
  bool ended = false;
  PrintLn();
  PrintLn(kChatOn);
  // A caller who hangs up leaves the SysOp in the chat until F4, but nothing
  // more goes out: each colour or character would meet the dropped carrier
  // and run Disconnect again.
  while (!ended) {
    uint8_t ch = 0;
    // The colour is selected again before every character from either side.
    if (ComGetChar(ch)) {  // in local mode too
      if (!HangUpFlag) SetColor(kCallerColor);
      // ^Z ends the chat, but the console still gets its look in this pass.
      if (ch == kCtrlZ)
        ended = true;
      else if (!HangUpFlag)
        ChatChar(ch);
    }
    if (KeyPressed()) {
      if (!HangUpFlag) SetColor(kSysOpColor);
      const uint8_t key = ReadKey();
      if (key == 0) {
        if (ReadKey() == kScanF4) ended = true;
      } else if (!HangUpFlag) {
        ChatChar(key);
      }
    }
  }
  if (!HangUpFlag) PrintLn(kChatOff);
}
