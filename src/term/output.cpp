// Output to the caller and the console: Print, PrintLn, SetColor, and
// Disconnect, with the four flags of a call.
//
// Every character goes to the modem first (unless the call is local) and then
// to the console window. Bytes 80h-8Fh in a text are colour codes, never
// characters. The caller's input is looked at once per Print, before
// anything is written; the console keyboard once per character.
#include "term/output.h"

#include <string_view>

#include "control/globals.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "serial/com_port.h"
#include "serial/com_receive.h"
#include "serial/com_send.h"
#include "term/hotkeys.h"
#include "term/screen_frame.h"

bool LocalMode = false;
bool AnsiFlag = false;
bool HangUpFlag = false;
bool OutputAbortFlag = false;

namespace {

// The last key Print saw: the caller's byte taken at its start (0 if none),
// then each console key read while it writes. Shared by nested Prints (chat
// inside output), so a key read by the inner one is what the outer one sees.
uint8_t LastKey = 0;

// PC colour n as an ANSI select-graphic-rendition sequence. The PC numbers
// blue 1 and red 4; ANSI numbers them 4 and 1, hence the order of the digits.
// Colours 8-15 switch bold on without a reset.
constexpr std::string_view kAnsiColor[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};

inline bool IsAbortKey(uint8_t c) { return c == 0x03 || c == 0x0B || c == 0x18 || c == 0x20; }

inline bool IsColorCode(uint8_t c) { return c >= 0x80 && c <= 0x8F; }

// Print's work on its own copy of the text.
void WriteText(const PString& text) {
  OutputAbortFlag = false;

  // One byte from the caller per use, in local mode too. Whatever it is, it
  // is gone: a letter typed ahead is lost, an abort key suppresses the text.
  uint8_t ch = 0;
  bool taken = ComGetChar(ch);
  LastKey = taken ? ch : 0;
  if (taken && IsAbortKey(ch)) OutputAbortFlag = true;
  if (OutputAbortFlag) return;

  const int n = text.Length();
  for (int i = 0; i < n; ++i) {
    if (!LocalMode && CarrierLost()) {
      Disconnect();
      return;
    }
    const uint8_t c = text[i];
    if (IsColorCode(c)) {
      // A sequence that met a lost carrier has ended the call already: the
      // next position's carrier test would only drop the line a second time.
      const bool wasHungUp = HangUpFlag;
      SetColor(c - 0x80);
      if (HangUpFlag && !wasHungUp) return;
    } else {
      if (HangUpFlag) return;
      if (!LocalMode) ComPutChar(c);
      ConWrite(c);
    }

    if (KeyPressed()) {
      LastKey = ReadKey();
      if (LastKey == 0) {
        const uint8_t scan = ReadKey();
        if (HandleHotKey(scan, HotKeyPlace::DuringOutput)) return;
      }
    } else if (IsAbortKey(LastKey)) {
      // A console abort key stops the text only once no further key waits,
      // so the character of this position has already been written.
      OutputAbortFlag = true;
    }
    if (OutputAbortFlag) return;
  }
}

}  // namespace

void Print(PString text) { WriteText(text); }

void PrintLn(PString text) {
  WriteText(text);
  if (HangUpFlag) return;
  ConWriteLn();
  if (!LocalMode) ComPutString(std::string_view("\n\r"));
  ShowStatusLine();
}

void SetColor(int n) {
  if (!AnsiFlag) return;
  if (n < 0 || n > 15) return;
  TextColor(n);
  if (LocalMode) return;
  ComPutString(kAnsiColor[n]);
  if (!LocalMode && CarrierLost()) Disconnect();
}

void Disconnect() {
  TextColor(15);
  ComClose(true);  // DTR drops: the modem hangs up
  Delay(500);
  LocalMode = false;
  HangUpFlag = true;
  ConWriteLn(std::string_view("\xfe User disconnected"));
  // A port that fails to reopen is not reported; the reset is queued anyway.
  ComOpen(int16_t(Config.ComPort), Config.DefaultSpeed.Unsigned(), 'N', 8, 1);
  // Speaker on until carrier (M1) or off (M0), on hook, no auto-answer, no echo.
  ComPutString(std::string_view(Config.SpeakerOn ? "ATM1H0S0=0E0\r" : "ATM0H0S0=0E0\r"));
  ConWriteLn(std::string_view("\xfe Ready for calls"));
  Delay(500);
}
