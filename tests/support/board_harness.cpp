/*
 * Runs the whole board in a forked child and carries the outcome back to the test through a pipe.
 * The test fills in scripts, options and arguments first, because the child works on the copy that
 * fork makes of them. The child builds the machine, plays the scripts through BoardMain and writes
 * six length-prefixed fields; the parent reads to end of file, reaps the child and unpacks them.
 * Writer and reader must keep the same fields in the same order. Once the child is reaped, both
 * scripts are replaced for the next run.
 */
#include "support/board_harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/entry.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "runtime/exitproc.h"
#include "runtime/params.h"
#include "support/ready_board.h"

namespace {

struct Stuck {};

void OnStuck() { throw Stuck{}; }

// The length goes out as 4 bytes in the machine's own byte order, so "-1" becomes 02 00 00 00 2D
// 31 on a little-endian machine. write may take only part of the buffer, hence the loop; on an
// error the rest is dropped and the reader finds a short field.
void WriteAll(int fd, const std::string& s) {
  uint32_t n = uint32_t(s.size());
  const char* p = reinterpret_cast<const char*>(&n);
  std::string framed(p, 4);
  framed += s;
  size_t off = 0;
  while (off < framed.size()) {
    ssize_t w = write(fd, framed.data() + off, framed.size() - off);
    if (w <= 0) return;
    off += size_t(w);
  }
}

// Moves off past the field it takes. False means that the prefix or the payload is cut short.
bool ReadFramed(const std::string& all, size_t& off, std::string& out) {
  if (off + 4 > all.size()) return false;
  uint32_t n;
  std::memcpy(&n, all.data() + off, 4);
  off += 4;
  if (off + n > all.size()) return false;
  out = all.substr(off, n);
  off += n;
  return true;
}

}  // namespace

BoardHarness::BoardHarness()
    : console_(std::make_unique<ScriptConsole>()), line_(std::make_unique<ScriptedLine>()), epochUs_(kHarnessEpochUs) {
  // mkdtemp rewrites the X's in place, so the template must be a writable array.
  char tmpl[] = "/tmp/qfboard-XXXXXX";
  char* d = mkdtemp(tmpl);
  dir_ = d ? d : "/tmp";
}

BoardHarness::~BoardHarness() {
  std::error_code ec;
  // The prefix test spares /tmp itself, which is the board directory when mkdtemp failed.
  if (dir_.rfind("/tmp/qfboard-", 0) == 0) std::filesystem::remove_all(dir_, ec);
}

void BoardHarness::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string BoardHarness::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool BoardHarness::Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

void BoardHarness::SetUpBoard(const std::string& sysopPassword, bool voiceValidation, bool speakerOn) {
  ReadyBoard board;
  board.sysopPassword = sysopPassword;
  board.voiceValidation = voiceValidation;
  board.speakerOn = speakerOn;
  // The date text of the start instant (the clock of this process is left
  // virtual; every run sets its own in the child anyway).
  PcUseVirtualClock(epochUs_);
  WriteReadyBoard(dir_, board);
}

BoardResult BoardHarness::Run() {
  BoardResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    result.failure = "pipe failed";
    return result;
  }
  // Text still in the stdio buffers would be copied into the child and written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    int code = -1;
    std::string failure;
    if (chdir(dir_.c_str()) != 0) _exit(97);
    PcUseVirtualClock(epochUs_);
    SetHaltThrows(true);
    std::string error;
    if (!PcBuildMachine(console_.get(), pc_, LineOptions{}, modem_, line_.get(), error)) {
      failure = "machine: " + error;
    } else {
      std::vector<const char*> argv{"qfbbs"};
      for (const std::string& a : args_) argv.push_back(a.c_str());
      SetParams(int(argv.size()), argv.data());
      // Widened before multiplying: the default 3600 s is 3,600,000,000 us, too much for a 32-bit
      // int.
      PcSetStuckLimitUs(int64_t(stuckSeconds_) * 1000000, OnStuck);
      try {
        BoardMain();
      } catch (const PcHalted& h) {
        code = h.code;
      } catch (const Stuck&) {
        failure = "the board sat idle for " + std::to_string(stuckSeconds_) + " virtual seconds; console waits for: " +
                  console_->Pending() + (line_->ScriptDone() ? "" : "; the caller's script had not ended");
      }
    }
    if (line_->ScriptFailed()) failure += (failure.empty() ? "" : "; ") + line_->Failure();
    WriteAll(pipeFds[1], std::to_string(code));
    WriteAll(pipeFds[1], console_->Transcript());
    WriteAll(pipeFds[1], line_->Seen());
    WriteAll(pipeFds[1], ScriptConsole::ScreenDump());
    WriteAll(pipeFds[1], failure);
    WriteAll(pipeFds[1], std::to_string(PcNowUs()));
    close(pipeFds[1]);
    std::fflush(nullptr);
    // _exit keeps the child from going on with the test or running the exit handlers it inherited.
    _exit(0);
  }
  // While the parent holds a write end, read below would never report end of file.
  close(pipeFds[1]);
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, size_t(n));
  }
  close(pipeFds[0]);
  int status = 0;
  // Reaped only after the pipe is drained; a child with more output than the pipe holds would
  // otherwise block in write while the parent waits for it.
  waitpid(pid, &status, 0);
  size_t off = 0;
  std::string code, us;
  if (!ReadFramed(all, off, code) || !ReadFramed(all, off, result.console) || !ReadFramed(all, off, result.caller) ||
      !ReadFramed(all, off, result.screen) || !ReadFramed(all, off, result.failure) || !ReadFramed(all, off, us)) {
    result.failure = "the board's process died (status " + std::to_string(status) + ")";
    FreshScripts();
    return result;
  }
  result.exitCode = std::stoi(code);
  result.virtualUs = std::stoll(us);
  FreshScripts();
  return result;
}

void BoardHarness::FreshScripts() {
  line_ = std::make_unique<ScriptedLine>();
  console_.reset();  // one scripted console installed at a time
  console_ = std::make_unique<ScriptConsole>();
}
