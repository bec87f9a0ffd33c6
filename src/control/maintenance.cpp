// The daily run of the game's maintenance program, between calls.
#include "control/maintenance.h"

#include <string>

#include "control/globals.h"
#include "control/io_check.h"
#include "pc/console.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "runtime/program.h"
#include "term/date_time.h"
#include "term/screen_frame.h"

// Any difference counts, not just an earlier date: with the clock set back a day, maintenance
// falls due again.
bool MaintenanceDue() { return !(Maint.LastRunDate == DateText()); }

void RunMaintenance() {
  ConWriteLn("\xfe Running maintenance program");
  int err = RunProgram("QFMAINT.EXE", "/M");
  // HaltFailed does not return, so after a failed start the stored date stays as it was and the
  // run remains due.
  if (err != 0) {
    ConWriteLn("\xfe FATAL ERROR(" + IntStr(err) + "): Unable to load QFMAINT.EXE");
    HaltFailed("maintenance program QFMAINT.EXE could not be started (error " + std::to_string(err) + ")",
               "qfbbs --check in the board's directory says what is missing");
  }
  ResetScreen();
  // MaintenanceDue compares this global, so setting it keeps further checks today from starting a
  // second run.
  Maint.LastRunDate = DateText();
  Maint.LastRunTime = TimeText();
  RecordFile f;
  // IoCheck halts on a failure, so the log line below is reached only once the record is written
  // and closed.
  IoCheck(RecCreate(f, "MAINT.QFD", kMaintRecordSize));
  IoCheck(RecWrite(f, &Maint));
  IoCheck(RecClose(f));
  LogEvent("maintenance run");
  ConWriteLn("\xfe Maintenance program run");
  ConWriteLn("\xfe System ready for calls. [F2] for help.");
}
