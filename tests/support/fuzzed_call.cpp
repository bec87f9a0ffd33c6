/*
 * Turns a byte stream into one scripted call, runs the board through it and collects the exit
 * code, the transcripts and the state of the files. RunFuzzedCall does this in the calling
 * process: it changes the working directory, clock, heap, exit chain and machine, so two calls
 * must not overlap. PlanCaller queues the entire script before BoardMain starts to play it.
 * RunFuzzedCallForked runs the same routine in a child and gets the result back through a pipe as
 * length-prefixed fields.
 */
#include "support/fuzzed_call.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "control/data_check.h"
#include "control/entry.h"
#include "host/telnet_codec.h"
#include "pc/machine.h"
#include "platform/modem_start.h"
#include "platform/platform.h"
#include "runtime/exitproc.h"
#include "runtime/heap.h"
#include "runtime/params.h"
#include "support/board_harness.h"
#include "support/ready_board.h"

namespace {

constexpr size_t kBurstBytes = 64 * 1024;
// Time the modem takes to ring, be answered and connect.
constexpr int kConnectMs = 6000;
// After the hang-up the board is back waiting for calls within seconds;
// the SysOp ends it with F1 this long after.
constexpr int kSettleMs = 120 * 1000;
// Still running this long after F1: the board is stuck in the call.
constexpr int kGuardMs = 600 * 1000;

struct Stuck {};

void OnStuck() { throw Stuck{}; }

// The stream as the caller's script: what he sends (as the telnet line
// decodes it) and when.
void PlanCaller(ScriptedLine& line, ScriptConsole& console, const uint8_t* data, size_t size) {
  std::string toPeer;
  // One codec serves the whole stream, so what it remembers from one chunk applies to the next.
  // The replies it puts in toPeer are not used here.
  TelnetCodec codec(toPeer);
  codec.Start();
  auto send = [&line, &codec](const uint8_t* p, size_t n) {
    std::string decoded;
    codec.Decode(p, n, decoded);
    // The step runs later, inside BoardMain, so it needs its own copy of decoded; line is held by
    // reference and must outlive the script.
    if (!decoded.empty()) line.Do([&line, decoded] { line.TypeNow(decoded); });
  };
  line.Calls().Waits(kConnectMs);
  size_t i = 0;
  while (i < size) {
    uint8_t c = data[i++];
    if (c == 0xFF) break;
    if (c >= 0xF8) {
      // F8h waits 1 second, FEh waits 7.
      line.Waits((c - 0xF7) * 1000);
    } else if (c >= 0xF0) {
      // n is cut to what is left of the stream: F3h asks for 4 bytes but repeats 2 if only 2
      // remain. With none left the fill loop below would never end, hence the break.
      size_t n = std::min<size_t>(size_t(c - 0xF0) + 1, size - i);
      if (n == 0) break;
      std::string burst;
      while (burst.size() < kBurstBytes) burst.append(reinterpret_cast<const char*>(data + i), n);
      // Cuts the last repetition: a 3-byte pattern reaches 65538 bytes and loses two.
      burst.resize(kBurstBytes);
      send(reinterpret_cast<const uint8_t*>(burst.data()), burst.size());
      i += n;
    } else {
      // For example 64h (100) sends 5 bytes and then pauses 400 ms, as 100 % 48 is 4 and 100 / 48
      // is 2. A control byte that ends the stream sends nothing.
      size_t n = std::min<size_t>(size_t(c % 48) + 1, size - i);
      send(data + i, n);
      i += n;
      if (c / 48) line.Waits(int(c / 48) * 200);
    }
  }
  // Both FFh and the end of the stream lead here. A board that halts on F1 never reaches the last
  // step; one still running 600 virtual seconds later is ended by the throw, which RunFuzzedCall
  // catches around BoardMain.
  line.HangsUp().Waits(kSettleMs).Do([&console] { console.FunctionKey(1); }).Waits(kGuardMs).Do([] {
    throw Stuck{};
  });
}

// Each file's name precedes its bytes; a missing file looks the same as an empty one.
std::string Snapshot(const BoardHarness& b) {
  std::string s;
  for (const char* f : kBoardFileNames) s += std::string(f) + "\n" + b.ReadFile(f) + "\n";
  return s;
}

// What Halt does before it ends the process: the exit procedures, each
// unlinked before it runs.
void RunExitChain() {
  // A procedure continues the chain by putting another one into ExitProc; the loop ends when one
  // leaves it null.
  while (ExitProc) {
    ExitProcType p = ExitProc;
    ExitProc = nullptr;
    p();
  }
}

}  // namespace

std::string FuzzedCallResult::Finding() const {
  // Tested first, because a stuck run also has an exit code other than 2.
  if (stuck) return "the board was still busy long after the caller hung up";
  if (exitCode != 2) return "the board stopped with exit code " + std::to_string(exitCode);
  if (!problems.empty()) return "the board's files are damaged:\n" + problems;
  return "";
}

FuzzedCallResult RunFuzzedCall(const uint8_t* data, size_t size) {
  FuzzedCallResult result;
  char here[4096];
  if (!getcwd(here, sizeof here)) here[0] = 0;
  {
    // The harness removes its directory at the end of this block, so the files must be checked and
    // copied, and the directory left, before then.
    BoardHarness b;
    b.SetUpBoard();
    if (chdir(b.Dir().c_str()) != 0) return result;
    PcUseVirtualClock(kHarnessEpochUs);
    SetHaltThrows(true);
    HeapReset();
    ExitProc = nullptr;
    std::string error;
    if (PcBuildMachine(&b.Console(), PcOptions{}, LineOptions{}, b.Modem(), &b.Line(), error)) {
      const char* argv[] = {"qfbbs"};
      SetParams(1, argv);
      PcSetStuckLimitUs(int64_t(kGuardMs) * 1000, OnStuck);
      PlanCaller(b.Line(), b.Console(), data, size);
      try {
        BoardMain();
      } catch (const PcHalted& h) {
        result.exitCode = h.code;
      } catch (const Stuck&) {
        result.stuck = true;
        // Stuck leaves BoardMain without going through Halt, so the exit procedures have to be run
        // here.
        RunExitChain();
      }
      // Switched off here because OnStuck would now throw outside the try block.
      PcSetStuckLimitUs(0, nullptr);
      result.caller = b.Line().Seen();
      result.console = b.Console().Transcript();
      ModemStop();
    }
    for (const std::string& p : CheckBoardFiles().problems) result.problems += p + "\n";
    result.files = Snapshot(b);
    if (here[0] && chdir(here) != 0) result.problems += "cannot return to " + std::string(here) + "\n";
  }
  return result;
}

namespace {

void PutField(std::string& out, const std::string& s) {
  uint32_t n = uint32_t(s.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += s;
}

bool GetField(const std::string& in, size_t& at, std::string& s) {
  uint32_t n;
  if (at + 4 > in.size()) return false;
  std::memcpy(&n, in.data() + at, 4);
  at += 4;
  if (at + n > in.size()) return false;
  s = in.substr(at, n);
  at += n;
  return true;
}

}  // namespace

FuzzedCallResult RunFuzzedCallForked(const uint8_t* data, size_t size) {
  FuzzedCallResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FuzzedCallResult r = RunFuzzedCall(data, size);
    std::string out;
    // The reader below takes the fields in this order; files go before console, unlike in the
    // struct.
    PutField(out, std::to_string(r.exitCode));
    PutField(out, r.stuck ? "1" : "0");
    PutField(out, r.problems);
    PutField(out, r.caller);
    PutField(out, r.files);
    PutField(out, r.console);
    for (size_t off = 0; off < out.size();) {
      ssize_t w = write(fds[1], out.data() + off, out.size() - off);
      if (w <= 0) break;
      off += size_t(w);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buf[65536];
  // Read to the end before waitpid, so that a child with much output is not left blocked on a full
  // pipe.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) in.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  size_t at = 0;
  std::string code, stuck;
  if (!GetField(in, at, code) || !GetField(in, at, stuck) || !GetField(in, at, result.problems) ||
      !GetField(in, at, result.caller) || !GetField(in, at, result.files) || !GetField(in, at, result.console)) {
    result.problems = "the board's process died (status " + std::to_string(status) + ")\n";
    return result;
  }
  result.exitCode = std::stoi(code);
  result.stuck = stuck == "1";
  return result;
}
