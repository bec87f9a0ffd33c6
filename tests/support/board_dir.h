// Fixture for tests of the board's start-up code: each test runs in a fresh
// empty directory, on the virtual clock (Thursday 3 March 1994, 09:05 UTC),
// with a scripted console, Halt throwing PcHalted, no command-line
// arguments, and the program-wide state back at zero.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

#include "control/globals.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "screen/video.h"
#include "support/script_console.h"
#include "support/temp_dir.h"
#include "support/utc_time.h"

class BoardDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(UtcUs(1994, 3, 3, 9, 5));
    PcSetStuckLimitUs(60'000'000, Stuck);
    SetHaltThrows(true);
    const char* noArgs[] = {"qfbbs"};
    SetParams(1, noArgs);
    CurrentUser = UserRecord{};
    Config = ConfigRecord{};
    Maint = MaintRecord{};
    ConnectSpeed = 0;
    SecondGameFlag = false;
    VideoReset();
    InitVideo();
    ConInit();
  }
  void TearDown() override {
    PcSetStuckLimitUs(0, nullptr);
    SetHaltThrows(false);
  }

  [[noreturn]] static void Stuck() {
    throw std::runtime_error("the board waited for console input the script does not give");
  }

  TempDir dir;
  ScriptConsole con;
};
