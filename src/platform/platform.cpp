// Platform start: the platform's options, and the machine put together.
#include "platform/platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doors/door_options.h"
#include "doors/door_run.h"
#include "host/console_plain.h"
#include "host/console_tty.h"
#include "modem/modem_options.h"
#include "pc/bios_serial.h"
#include "pc/console.h"
#include "pc/pic.h"
#include "pc/uart.h"
#include "pc/video.h"
#include "platform/board_dir.h"
#include "platform/modem_start.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "runtime/program.h"

namespace {

// Turns environment variables and command-line arguments into one PlatformOptions, then brings the
// emulated machine up in a fixed order. PcStart reads the options, passes the leftover arguments
// to the board, takes the directory lock, opens the caller log, builds the machine and starts the
// console last. PcBuildMachine can also be called by itself, with a console and a telephone line
// supplied by its caller. Errors in the options, a held lock or a failed modem start end the
// process from PcStart.
enum class ConsoleMode { Auto, Tty, Plain };

struct PlatformOptions {
  ConsoleMode console = ConsoleMode::Auto;
  std::string log = "qfbbs.log";
  ModemOptions modem;
  DoorOptions doors;
};

// The owners of these objects; the modem and the console code are given plain pointers, so the
// objects must stay alive while those are in use.
std::unique_ptr<Uart8250> com1, com2;
std::unique_ptr<ConsoleBackend> consoleBackend;

const char* const kUsage =
    "Usage: qfbbs [/C] [options]\n"
    "\n"
    "The Quasarfall board. Its files live in the current directory; the\n"
    "switch /C offers the second game. The platform's options (all but\n"
    "--check and --help also as environment variables, e.g.\n"
    "QFBBS_LISTEN=0.0.0.0:2323):\n"
    "\n"
    "  --console=tty|plain     draw the 80x25 screen on the terminal, or write\n"
    "                          the console's text to standard output (default:\n"
    "                          tty when standard input and output are a terminal)\n"
    "  --log=FILE|-|none       the caller log: a file (default qfbbs.log in the\n"
    "                          board's directory), - for standard error, none for\n"
    "                          no log\n";

// Does not return, which is why the callers have no break or return after it. Code 0 is help that
// was asked for and goes to standard output; other codes go to standard error with the message
// first.
[[noreturn]] void Usage(int code, const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "qfbbs: %s\n\n", error.c_str());
  std::fputs(kUsage, code == 0 ? stdout : stderr);
  std::fputs(ModemOptionsHelp(), code == 0 ? stdout : stderr);
  std::fputs(DoorOptionsHelp(), code == 0 ? stdout : stderr);
  std::fputs("  --check                 check the board's files in the current directory\n"
             "                          and say what is wrong with them; start nothing\n"
             "  --help                  this text\n",
             code == 0 ? stdout : stderr);
  std::exit(code);
}

// One option by name; false when it is not one of ours.
bool SetOption(std::string_view name, std::string_view value, bool hasValue, PlatformOptions& o) {
  if (name == "help") Usage(0, "");
  if (name == "console") {
    if (value == "tty") {
      o.console = ConsoleMode::Tty;
    } else if (value == "plain") {
      o.console = ConsoleMode::Plain;
    } else {
      Usage(2, "--console takes tty or plain");
    }
    return true;
  }
  if (name == "log") {
    if (!hasValue || value.empty()) Usage(2, "--log takes a file name, - or none");
    o.log = std::string(value);
    return true;
  }
  std::string error;
  // The door options are tried first, and NotDoor passes the name on to the modem's. An option
  // without a value and one with nothing after the equals sign both arrive as empty text.
  switch (DoorSetOption(name, hasValue ? value : std::string_view(), o.doors, error)) {
    case DoorOptionResult::Ok:
      return true;
    case DoorOptionResult::Bad:
      Usage(2, error);
    case DoorOptionResult::NotDoor:
      break;
  }
  switch (ModemSetOption(name, hasValue ? value : std::string_view(), o.modem, error)) {
    case ModemOptionResult::Ok:
      return true;
    case ModemOptionResult::Bad:
      Usage(2, error);
    case ModemOptionResult::NotModem:
      break;
  }
  // The caller decides what an unknown name means: PcStart stops with the usage text,
  // ReadEnvironment ignores the result.
  return false;
}

// Environment variables first, so that arguments win.
void ReadEnvironment(PlatformOptions& o) {
  static const char* const names[] = {"console", "log",     "listen", "modem-com",  "connect-speed", "connect-time",
                                      "pace",    "charset", "web",    "web-origin", "idle-limit",    "dos-cycles"};
  for (const char* n : names) {
    std::string var = "QFBBS_";
    // Capitals, with dashes turned into underscores: connect-speed is read from
    // QFBBS_CONNECT_SPEED.
    for (const char* p = n; *p; ++p) var += *p == '-' ? '_' : char(std::toupper(uint8_t(*p)));
    // A variable that is set but empty still counts as given, so an empty QFBBS_LOG ends in the
    // usage text.
    if (const char* v = std::getenv(var.c_str())) SetOption(n, v, true, o);
  }
}

void StartConsole(ConsoleMode mode) {
  if (mode == ConsoleMode::Auto) mode = isatty(0) && isatty(1) ? ConsoleMode::Tty : ConsoleMode::Plain;
  if (mode == ConsoleMode::Tty) {
    auto tty = std::make_unique<TtyConsole>();
    if (tty->Start()) {
      consoleBackend = std::move(tty);
    } else {
      // Changing the mode instead of returning lets the test below build the plain console, so a
      // terminal that cannot be started still leaves the board with a console.
      mode = ConsoleMode::Plain;
    }
  }
  if (mode == ConsoleMode::Plain) consoleBackend = std::make_unique<PlainConsole>(0, 1);
  ConSetBackend(consoleBackend.get());
}

}  // namespace

void PcStart(int argc, char** argv) {
  PlatformOptions options;
  ReadEnvironment(options);
  std::vector<const char*> boardArgs{argc > 0 ? argv[0] : "qfbbs"};
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    // A bare -- is only two characters long, so it goes to the board like /C does.
    if (a.size() > 2 && a.substr(0, 2) == "--") {
      std::string_view body = a.substr(2);
      size_t eq = body.find('=');
      // Only the first equals sign splits: --log=a=b gives the name log and the value a=b. Without
      // one, eq is npos and substr takes the whole body.
      std::string_view name = body.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : body.substr(eq + 1);
      if (SetOption(name, value, eq != std::string_view::npos, options)) continue;
      Usage(2, "unknown option " + std::string(a));
    }
    // Everything else is the board's: it looks only for "/C".
    boardArgs.push_back(argv[i]);
  }
  SetParams(int(boardArgs.size()), boardArgs.data());
  SetDoorOptions(options.doors);

  int holder = 0;
  // Locking comes before the log is opened, so a second board leaves with code 1 without adding
  // lines to the running board's log.
  if (!LockBoardDirectory(holder)) {
    std::fprintf(stderr, "%s\n", AnotherBoardMessage(holder).c_str());
    std::exit(1);
  }
  InstallStopSignals();
  StartCallerLog(options.log);
  std::string error;
  // No console is passed here because StartConsole sets it afterwards; a modem failure is thus
  // printed before the full-screen console has started on the terminal.
  if (!PcBuildMachine(nullptr, options.modem, nullptr, error)) {
    std::fprintf(stderr, "qfbbs: %s\n", error.c_str());
    std::exit(2);
  }
  StartConsole(options.console);
}

bool PcBuildMachine(ConsoleBackend* console, const ModemOptions& modemOptions, PhoneLine* line, std::string& error) {
  PicReset();
  BiosSerialInstall();
  VideoReset();
  // The customary PC addresses and interrupt lines of COM1 and COM2.
  com1 = std::make_unique<Uart8250>(0x3F8, 4);
  com2 = std::make_unique<Uart8250>(0x2F8, 3);
  // A paced line takes ten bit times a byte both ways: the UARTs pace what
  // the board sends, the modem what it delivers.
  com1->SetPaced(modemOptions.pace);
  com2->SetPaced(modemOptions.pace);
  if (console) ConSetBackend(console);
  SetProgramRunner(RunDoorProgram);
  // Comes last because it attaches the modem to the two UARTs, which must already exist. Its
  // result and error text go straight back to the caller.
  return ModemStart(modemOptions, com1.get(), com2.get(), error, line);
}

// Null for a number other than 1 or 2, and for those two as well until PcBuildMachine has made the
// UARTs. Ownership stays here.
Uart8250* PcUart(int com) {
  if (com == 1) return com1.get();
  if (com == 2) return com2.get();
  return nullptr;
}
