// The call-waiting loop: it opens the port, sets the modem up and then polls
// flat out for a ring, a console key and a change of date, for the rest of
// the program's life.
#include "control/call_loop.h"

#include <string>

#include "control/globals.h"
#include "control/io_check.h"
#include "control/maintenance.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "serial/com_port.h"
#include "serial/com_receive.h"
#include "serial/com_send.h"
#include "services/serve_caller.h"
#include "term/output.h"
#include "term/screen_frame.h"

namespace {

// A modem gives up about 50 seconds after answering when no carrier comes
// (its S7 default); the answer is abandoned after the same time.
constexpr int64_t kCarrierWaitUs = 50LL * 1000000;
// A result line that has not ended after this long, or after this many
// bytes, is taken as unrecognised.
constexpr int64_t kResultWaitUs = 10LL * 1000000;
constexpr int kResultMaxBytes = 20;

void ReadRecordZero(const char* name, int size, void* record) {
  RecordFile f;
  IoCheck(RecOpen(f, PString(name), size));
  IoCheck(RecRead(f, record));
  IoCheck(RecClose(f));
}

// Open the port at the configured speed and reset the modem.
void OpenPortAndModem() {
  if (!ComOpen(Config.ComPort, uint16_t(Config.DefaultSpeed.Get()), 'N', 8, 1)) {
    ConWriteLn("\xfe Error opening communications port");
    HaltFailed("the communications port COM" + std::to_string(Config.ComPort.Get()) + " cannot be opened",
               "the modem is on the port CONFIG.QFD names unless --modem-com pins it to the other");
  }
  ComPutString("ATZ\r");
  Delay(1000);
  ComPutString(Config.SpeakerOn ? "ATS0=0M1H0V0E0\r" : "ATS0=0M0H0V0E0\r");
  Delay(1000);
  ConWriteLn("\xfe System ready for calls. [F2] for help!");
}

// Wait for the carrier after "ATA"; false when none came in time.
bool WaitForCarrier() {
  const int64_t start = PcNowUs();
  while (!ComCarrier()) {
    if (PcNowUs() - start > kCarrierWaitUs) return false;
  }
  return true;
}

// The modem's numeric result line, up to and including its carriage return.
PStr<20> ReadResultText() {
  PStr<20> result;
  const int64_t start = PcNowUs();
  int bytes = 0;
  uint16_t ch = 0;
  do {
    ComGetCharWait(2, ch);
    // A wait that ended without a byte adds a 0, which spoils the match.
    result.Append(uint8_t(ch & 0xFF));
    ++bytes;
    if (ch != 13 && (bytes >= kResultMaxBytes || PcNowUs() - start > kResultWaitUs)) break;
  } while (ch != 13);
  return result;
}

// A ring: answer, wait for the carrier, learn the speed, serve the call.
// False when no carrier came and the port was opened anew.
bool AnswerCall() {
  ConWriteLn("\xfe Ring detected - answering phone");
  ComPutString("ATA\r");
  ComFlushInput();
  if (!WaitForCarrier()) {
    ComClose(true);
    OpenPortAndModem();
    return false;
  }
  PStr<20> result = ReadResultText();
  if (result == "1\r") {
    ConnectSpeed = 300;
  } else if (result == "5\r") {
    ConnectSpeed = 1200;
  } else if (result == "10\r") {
    ConnectSpeed = 2400;
  }
  // No speed known yet (a result code the board does not know, on the
  // first call after start or after a local log-on): the line stays at the
  // speed it was opened at.
  ComSetLine(Config.ComPort, ComCallSpeed(ConnectSpeed), 'N', 8, 1);
  ConWriteLn("\xfe Connection established at " + IntStr(ConnectSpeed) + " baud.");
  ServeCaller();
  return true;
}

void ConsoleKey() {
  if (!KeyPressed()) return;
  uint8_t key = ReadKey();
  if (key != 0) return;  // an ordinary key is swallowed
  switch (ReadKey()) {
    case 0x3B:  // F1
      ComClose(true);
      ConWriteLn("\xfe Closing system");
      Halt(2);
    case 0x3C:  // F2
      ShowKeyHelp();
      break;
    case 0x3D:  // F3
      ConWriteLn("\xfe Local Log-on");
      // A call that ended in this pass left its hang-up flag set; the
      // caller routines are entered with it clear.
      HangUpFlag = false;
      LocalMode = true;
      ConnectSpeed = 0;
      ServeCaller();
      break;
    default:
      break;
  }
}

}  // namespace

void CallLoop() {
  ConWriteLn("\xfe Preparing system for calls");
  ReadRecordZero("MAINT.QFD", kMaintRecordSize, &Maint);
  ReadRecordZero("CONFIG.QFD", kConfigRecordSize, &Config);
  ComInit(8, 8, 0, 0, 0);
  OpenPortAndModem();
  for (;;) {
    HangUpFlag = false;
    LocalMode = false;
    if (ComRinging() && !AnswerCall()) continue;
    ConsoleKey();
    if (MaintenanceDue()) RunMaintenance();
  }
}
