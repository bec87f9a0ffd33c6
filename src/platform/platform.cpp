// Platform start: the options read, and the machine put together.
#include "platform/platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doors/door_run.h"
#include "host/console_attach.h"
#include "host/console_plain.h"
#include "host/console_tty.h"
#include "host/door_screen.h"
#include "pc/bios_serial.h"
#include "pc/console.h"
#include "pc/pic.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "platform/board_dir.h"
#include "platform/modem_start.h"
#include "platform/start_options.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "runtime/program.h"

namespace {

// Turns the command line into a running emulated PC. PcStart reads the options, opens the caller
// log, takes the directory lock, builds the machine through PcBuildMachine and puts the console on
// it last. The UARTs and the console backend are owned by the pointers here, while the modem and
// console code work through raw pointers to them.
std::unique_ptr<Uart8250> com1, com2;
std::unique_ptr<ConsoleBackend> consoleBackend;

// Auto needs both input and output to be terminals: with output piped to a file, the plain console
// is chosen even when someone sits at the keyboard.
void StartConsole(ConsoleChoice mode) {
  if (mode == ConsoleChoice::Auto) mode = isatty(0) && isatty(1) ? ConsoleChoice::Tty : ConsoleChoice::Plain;
  if (mode == ConsoleChoice::Tty) {
    auto tty = std::make_unique<TtyConsole>();
    if (tty->Start()) {
      consoleBackend = std::move(tty);
    } else {
      // Changing mode sends a terminal console that failed to start into the plain branch below,
      // which is why that branch is a separate test and not an else.
      mode = ConsoleChoice::Plain;
    }
  }
  if (mode == ConsoleChoice::Plain) {
    auto plain = std::make_unique<PlainConsole>(0, 1);
    // Without a screen of its own (a service) the console can be attached
    // from a terminal: qfbbs --attach.
    std::string error;
    // A failure here costs only the attaching: it is printed, and the plain console is used all
    // the same.
    if (!StartConsoleAttach(plain.get(), error)) std::fprintf(stderr, "qfbbs: %s\n", error.c_str());
    consoleBackend = std::move(plain);
  }
  ConSetBackend(consoleBackend.get());
}

}  // namespace

PlatformMode PcStart(int argc, char** argv) {
  StartOptions options;
  std::vector<const char*> boardArgs;
  std::string error;
  if (!ReadStartOptions(argc, argv, options, boardArgs, error)) {
    // Nothing is touched yet, not even the log (its place is an option too).
    std::fputs(StartRefusal(error).c_str(), stderr);
    std::exit(kExitFailed);
  }
  if (options.help) {
    std::fputs(StartHelp(StartOptionList(options)).c_str(), stdout);
    std::exit(0);
  }
  if (options.check) return PlatformMode::Check;
  if (options.attach) return PlatformMode::Attach;
  SetParams(int(boardArgs.size()), boardArgs.data());
  SetDoorOptions(options.doors);

  InstallStopSignals();
  // This comes before the lock, so a start that the lock then refuses has already written its
  // start line to the log.
  StartCallerLog(options.log, options.logNamed ? LinkRule::Follow : LinkRule::Refuse);
  std::string refusal;
  if (!LockBoardDirectory(refusal)) {
    if (!refusal.empty() && refusal.back() == '.') refusal.pop_back();
    // rfind from position 0 is a prefix test. The advice hangs on the first words of
    // AnotherBoardMessage, so a change of wording there must be made here too.
    HaltFailed(refusal, refusal.rfind("Another board", 0) == 0
                            ? "Stop it first, or start this one in another directory"
                            : "qfbbs --check in the board's directory says what to do");
  }
  std::string whatToDo;
  // The null console leaves the backend unset until StartConsole, so a failed build halts before
  // the terminal console is started.
  if (!PcBuildMachine(nullptr, options.pc, options.lines, options.modem, nullptr, error, &whatToDo)) {
    if (whatToDo.empty()) whatToDo = "qfbbs --help lists the options";
    HaltFailed(error, whatToDo);
  }
  StartConsole(options.pc.console);
  return PlatformMode::Board;
}

// modemOptions is taken by value, so setting its pace leaves the caller's options as they were.
// The modem comes last because ModemStart attaches it to the UARTs made here.
bool PcBuildMachine(ConsoleBackend* console, const PcOptions& pcOptions, const LineOptions& lineOptions,
                    ModemOptions modemOptions, PhoneLine* line, std::string& error, std::string* whatToDo) {
  PicReset();
  BiosSerialInstall();
  VideoReset();
  com1 = std::make_unique<Uart8250>(0x3F8, 4);
  com2 = std::make_unique<Uart8250>(0x2F8, 3);
  // A paced line takes ten bit times a byte both ways: the UARTs pace what
  // the board sends, the modem what it delivers.
  modemOptions.pace = pcOptions.pace;
  com1->SetPaced(pcOptions.pace);
  com2->SetPaced(pcOptions.pace);
  if (console) ConSetBackend(console);
  SetProgramRunner(RunDoorProgram);
  DoorScreenPrepare();
  return ModemStart(lineOptions, modemOptions, com1.get(), com2.get(), error, line, whatToDo);
}

// Before PcBuildMachine has run, COM1 and COM2 give null as well.
Uart8250* PcUart(int com) {
  if (com == 1) return com1.get();
  if (com == 2) return com2.get();
  return nullptr;
}
