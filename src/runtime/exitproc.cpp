// Halt, the exit-procedure chain, and the signals that stop the program.
#include "runtime/exitproc.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>


ExitProcType ExitProc = nullptr;
int ExitCode = 0;
volatile sig_atomic_t exitproc_internal::stopSignal = 0;

namespace {

void (*platformExitHook)() = nullptr;
bool haltThrows = false;
using exitproc_internal::stopSignal;
bool halting = false;
std::string stopReason, stopTodo;

void RunChain() {
  // Each procedure puts back the one it replaced; run until none is left.
  while (ExitProc) {
    ExitProcType p = ExitProc;
    ExitProc = nullptr;
    p();
  }
  if (platformExitHook) platformExitHook();
}

void OnStopSignal(int sig) { stopSignal = sig; }

#if !defined(__SANITIZE_ADDRESS__)
void OnCrash(int sig) {
  // The board's code crashed: give the SysOp his terminal back, then let the
  // signal take its course (core dump, exit status).
  if (platformExitHook) platformExitHook();
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

}  // namespace

void SetPlatformExitHook(void (*hook)()) { platformExitHook = hook; }

void SetHaltThrows(bool throws) { haltThrows = throws; }

[[noreturn]] void Halt(int code) {
  ExitCode = code;
  if (!halting) {
    halting = true;
    RunChain();
    halting = false;
  }
  if (haltThrows) {
    stopReason.clear();
    throw PcHalted{ExitCode};
  }
  if (!stopReason.empty())
    std::fprintf(stderr, "qfbbs: %s.%s%s\n", stopReason.c_str(), stopTodo.empty() ? "" : " ", stopTodo.c_str());
  std::fflush(nullptr);
  std::exit(ExitCode);
}

void SetStopReason(std::string_view reason, std::string_view whatToDo) {
  stopReason = std::string(reason);
  stopTodo = std::string(whatToDo);
}

const std::string& StopReason() { return stopReason; }

[[noreturn]] void HaltFailed(std::string_view reason, std::string_view whatToDo) {
  SetStopReason(reason, whatToDo);
  Halt(kExitFailed);
}

void StopSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
#if !defined(__SANITIZE_ADDRESS__)
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  sigaction(SIGSEGV, &crash, nullptr);
  sigaction(SIGBUS, &crash, nullptr);
  sigaction(SIGILL, &crash, nullptr);
  sigaction(SIGFPE, &crash, nullptr);
  sigaction(SIGABRT, &crash, nullptr);
#endif
}

void HonourStopSignal() {
  int sig = stopSignal;
  if (sig == 0 || halting) return;
  stopSignal = 0;
  // Stop through the same chain as every other end, then end by the signal
  // itself so that whoever sent it sees it took effect.
  ExitCode = 128 + sig;
  halting = true;
  RunChain();
  halting = false;
  if (haltThrows) throw PcHalted{ExitCode};
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  raise(sig);
  std::_Exit(128 + sig);
}
