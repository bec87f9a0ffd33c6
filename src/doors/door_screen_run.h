// The console's door screen for one door run on the caller's line: shows
// what the join sends the caller, with a status line naming the door, the
// caller and the minutes it has run ("QF2.EXE for JOHN SMITH, 3 min").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

class DoorJoin;
struct DoorRun;

class DoorScreenRun : public PcDevice {
 public:
  DoorScreenRun(DoorJoin& join, const DoorRun& run);
  ~DoorScreenRun() override;
  DoorScreenRun(const DoorScreenRun&) = delete;
  DoorScreenRun& operator=(const DoorScreenRun&) = delete;

  // The board's screen back (also at destruction); the join's output is no
  // longer shown.
  void End();

  // PcDevice: the status line's minutes.
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

 private:
  // Room for the status row's 80 columns (what is longer is cut there).
  using StatusBuffer = char[81];
  std::string_view StatusText(StatusBuffer& buf) const;

  DoorJoin& join_;
  std::string door_;
  std::string caller_;
  int64_t startUs_;
  int minutes_ = 0;
  bool ended_ = false;
};

// Whom a run is for: the names after the speed code of a "!2400 FIRST LAST"
// command line, else the caller of DORINFO1.DEF; "" when neither says.
std::string DoorCallerName(const DoorRun& run);
