// A call in progress, for tests of the terminal routines and of the code
// that talks to callers through them.
//
// Each test gets the virtual clock, a fresh empty board directory, the
// scripted console with the board's window (rows 2-24), and COM1 run by the
// real serial driver on the emulated 8250, opened as the call-waiting loop
// opens it (8-byte rings, 2400 bps, 8N1), with a scripted wire as the modem:
// carrier, CTS and DSR on, XON/XOFF obeyed. The call flags start clear, the
// configuration names COM1 at 2400 bps with the speaker on, and Halt throws.
//
//   TEST_F(CallFixture, Example) {
//     CallerTypes("y\r", 5);          // one byte every 5 ms from now on
//     InputLine(1, reply);
//     EXPECT_EQ(LineOut(), "y\n\r");  // what reached the caller
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/script_console.h"
#include "support/scripted_wire.h"
#include "support/temp_dir.h"

class CallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ScriptedWire& Wire() { return com_->wire; }
  ScriptConsole& Con() { return *con_; }

  // Caller bytes, one every gapMs milliseconds from now (the first after
  // gapMs); with gapMs 0 they all arrive at once, as a burst.
  void CallerTypes(std::string_view bytes, int gapMs = 0);
  // The modem loses the carrier ms milliseconds from now.
  void CarrierDropsAt(int ms);
  // Let the line deliver what is due and the driver drain what is queued.
  void Settle(int ms = 1);
  // Caller bytes sitting in the board's receive ring right now.
  int Waiting() const;
  // What the board put on the line since the last look, after settling,
  // without the driver's XON/XOFF flow-control bytes.
  std::string LineOut();
  // The console window's transcript since the last look.
  std::string ConsoleOut();
  // The foreground colour of the console's next character.
  int ConsoleColor() const;

 private:
  // Timed events of the test: the carrier dropping, and a limit on virtual
  // time after which the test fails instead of waiting for input forever.
  class TestEvents : public PcDevice {
   public:
    ScriptedWire* wire = nullptr;
    int64_t carrierDropUs = kPcNever;
    int64_t deadlineUs = kPcNever;
    int64_t NextEventUs() const override;
    void Advance(int64_t nowUs) override;
  };

  std::unique_ptr<TempDir> dir_;
  TestEvents events_;
  std::unique_ptr<ScriptConsole> con_;
  std::unique_ptr<ScriptedComPort> com_;
};

// The ANSI sequence a caller receives for PC colour n.
std::string AnsiColor(int n);
