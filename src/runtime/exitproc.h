// Program end: Halt with an exit code runs the chain of exit procedures.
//
// Units link themselves into the chain as a DOS program's run-time has them do: save the
// current ExitProc, install their own, and put the saved one back when they
// run. Halt calls ExitProc until it is left empty, then restores the SysOp's
// terminal and ends the process. SIGTERM, SIGHUP and SIGINT end the program
// through the same chain; a crash of the board's code still restores the
// terminal.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

using ExitProcType = void (*)();

extern ExitProcType ExitProc;
extern int ExitCode;

[[noreturn]] void Halt(int code);

// Exit codes as a service manager reads them: 2 is the board's normal end
// (F1, Close BBS); 1 a failure that starting again will not mend (an
// option, a listen address, a file or program, the lock, a port).
constexpr int kExitNormal = 2;
constexpr int kExitFailed = 1;
// Why the program stops when it is not its normal end, and what the SysOp
// does about it. Halt prints it as one line on standard error once the
// terminal is restored ("qfbbs: REASON. TODO"); the caller log's end line
// reads "board stopped: REASON".
void SetStopReason(std::string_view reason, std::string_view whatToDo);
const std::string& StopReason();
// SetStopReason, then Halt(kExitFailed).
[[noreturn]] void HaltFailed(std::string_view reason, std::string_view whatToDo);

// The platform's last step after the chain (restoring the terminal); set by
// the console. Also run on a crash.
void SetPlatformExitHook(void (*hook)());

// Install the signal handlers (program start).
void InstallStopSignals();
namespace exitproc_internal {
extern volatile std::sig_atomic_t stopSignal;
}
// A stop signal is pending; the next delivery point ends the program.
// Inline: every delivery point asks.
inline bool StopSignalPending() { return exitproc_internal::stopSignal != 0; }
// The stop signals, for a sleep that must wake for them: blocked while the
// sleeper asks StopSignalPending, and let through by the sleep itself.
void StopSignalSet(sigset_t& set);
// End the program for a pending stop signal. Only from the main line, never
// inside an interrupt handler: the chain must not run under a handler.
void HonourStopSignal();

// Tests: Halt throws PcHalted instead of ending the process.
struct PcHalted {
  int code;
};
void SetHaltThrows(bool throws);
