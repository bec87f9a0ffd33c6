// Key and line input from the caller and the console: WaitKey, InputLine,
// and InvalidName, the test of a typed name.
//
// Echo goes through Print, so the caller and the console see the same thing;
// each echo also takes (and drops) the next byte the caller typed ahead.
#include "term/input.h"

#include <cstdint>

#include "pc/console.h"
#include "serial/com_receive.h"
#include "serial/com_send.h"
#include "term/hotkeys.h"
#include "term/output.h"
#include "term/screen_frame.h"

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;

}  // namespace

uint8_t WaitKey() {
  for (;;) {
    // A caller byte and a console key may both come in one pass; an ordinary
    // console key wins and the caller's byte is lost.
    bool taken = false;
    uint8_t callerByte = 0;
    if (!LocalMode) taken = ComGetChar(callerByte);

    if (KeyPressed()) {
      const uint8_t key = ReadKey();
      if (key != 0) return key;
      const uint8_t scan = ReadKey();
      if (HandleHotKey(scan, HotKeyPlace::WhileWaiting)) return 0;
    }

    if (!LocalMode && CarrierLost()) {
      Disconnect();
      return 0;
    }
    if (taken) {
      ShowStatusLine();
      return callerByte;
    }
  }
}

void InputLine(int maxLength, PString& reply, bool masked) {
  SetColor(13);
  PString buffer;
  // The count follows what was typed and not erased, past the buffer's 255
  // bytes; the buffer shrinks again only once the count is back below 255.
  int16_t count = 0;
  int16_t erased = 0;

  for (;;) {
    // An echo that met a lost carrier has ended the call already; waiting
    // for the next key would only drop the line a second time.
    if (HangUpFlag) return;  // the reply keeps its old value
    const uint8_t key = WaitKey();
    if (HangUpFlag) return;

    if (key == kBackspace) {
      if (count > 0) {
        --count;
        buffer.Truncate(count);
        Print("\b \b");
      }
    } else if (key == kBell) {
      // ignored
    } else if (key == kEscape) {
      // With the cursor behind the typed text this blanks every typed
      // character and the column before the first, leaving the cursor on the
      // field's first column.
      if (count > 0) Print("\b ");
      // A caller who hangs up meanwhile ends the blanking: each further text
      // would meet the lost carrier and drop the line once more, a second a
      // time, for every character typed.
      while (erased < count && !HangUpFlag) {
        ++erased;
        Print("\b\b ");
      }
      buffer.Clear();
      count = 0;
      erased = 0;
    } else if (key == kReturn) {
      break;
    } else {
      buffer.Append(key);
      ++count;
      Print(masked ? PString("*") : CharStr(key));
    }
  }

  // The bound is applied only now: the caller may type and see more.
  buffer.Truncate(maxLength);
  reply = buffer;
  PrintLn();
  SetColor(15);
}

bool InvalidName(const PString& name) {
  if (name.Length() < 3) return true;
  for (int i = 0; i < name.Length(); ++i) {
    const uint8_t c = name[i];
    if (c == ' ') return true;
    // Control bytes would travel into the door information file, where a
    // CR or LF would forge its lines.
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}
