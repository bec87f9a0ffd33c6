// DOS door runner: a DOS program (.EXE or .COM image) run under Debian's
// dosbox, headless, from a configuration of ours in a private folder for
// the run (the SysOp's own DOSBox settings are never read or written).
//
// The board's directory is C: and the current directory; our helpers are
// D:, and -securemode locks the mounts before the door starts. On the
// caller's line, DOSBox's emulated modem sits on the COM port of
// DORINFO1.DEF; DIAL.COM makes it call a one-time listener of ours, and the
// connection is joined to the caller's line. Carrier follows the call both
// ways: the caller hanging up closes the connection (the door sees DCD
// drop); the door dropping DTR closes it from DOSBox's side and the board
// hangs the caller up. DRAIN.COM sends the door's last output before DOSBox
// ends.
//
// A local call gets DOSBox in a window when there is a display; without one
// the console says why and the run counts as not started. The maintenance
// program (and the editor, which needs no line) run headless anyway.
// Nothing DOSBox prints reaches the SysOp's terminal; its failure
// ("Exit to error:") is one console line. Without dosbox installed a DOS
// door cannot be started, and the console says so.
#pragma once

#include "doors/door_run.h"

class DosRunner : public DoorRunner {
 public:
  int Run(const DoorRun& run) override;
};

// The dosbox program on PATH ("" when there is none).
std::string FindDosBox();
