// Pseudo-terminal runs of the door programs for the tests.
#include "door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative timeout as waiting forever. A rest below one
// millisecond rounds down to 0 and counts as expired.
int MsLeft(Clock::time_point end) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// One read of whatever the program wrote; false when its side is closed.
bool ReadSome(DoorProcess& door, int timeoutMs) {
  if (door.master < 0) return false;
  pollfd p{door.master, POLLIN, 0};
  // A timeout is not an end: it returns true, and the caller's own deadline decides when to give
  // up.
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char block[4096];
  ssize_t n = read(door.master, block, sizeof block);
  if (n > 0) {
    door.output.append(block, static_cast<std::size_t>(n));
    return true;
  }
  // On Linux, reading the master fails with EIO once the program's side is closed, so an error
  // other than an interrupted call means the end, as does a read of 0.
  return n < 0 && errno == EINTR;
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the six X's, so it needs a writable, null-terminated copy
  // of the pattern.
  std::string pattern = testing::TempDir() + "qfdoorXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  EXPECT_NE(made, nullptr);
  dir = made ? made : "";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string ScratchDir::Path(std::string_view name) const { return dir + "/" + std::string(name); }

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Has(std::string_view name) const { return std::filesystem::exists(Path(name)); }

DoorProcess StartDoor(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
  std::string path = std::string(QF_DOORS_DIR) + "/" + program;
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  // The pointers lead into argvText, which must not change from here until the exec.
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  DoorProcess door;
  // The child gets the pty as its controlling terminal and standard streams, so closing the master
  // later reaches it as a real hang-up.
  door.pid = forkpty(&door.master, nullptr, nullptr, nullptr);
  if (door.pid == 0) {
    if (chdir(dir.c_str()) == 0) execv(path.c_str(), argv.data());
    // _exit keeps the forked copy from running the test program's exit handlers; 127 then shows as
    // a failed run.
    _exit(127);
  }
  EXPECT_GT(door.pid, 0) << "forkpty failed";
  return door;
}

bool ReadUntil(DoorProcess& door, std::string_view text, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Searches before reading, since an earlier read may already have brought the text. What
    // follows the match stays unseen for the next call.
    std::size_t at = door.output.find(text, door.seen);
    if (at != std::string::npos) {
      door.seen = at + text.size();
      return true;
    }
    if (MsLeft(end) == 0 || !ReadSome(door, MsLeft(end))) return false;
  }
}

std::string ReadPrompt(DoorProcess& door, const std::vector<std::string>& prompts, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (const std::string& p : prompts) {
      // The whole prompt must lie past seen, so one already answered is not reported again while
      // the program is still silent.
      if (door.output.size() >= door.seen + p.size() && door.output.ends_with(p)) {
        door.seen = door.output.size();
        return p;
      }
    }
    if (MsLeft(end) == 0 || !ReadSome(door, MsLeft(end))) return "";
  }
}

void SendKeys(DoorProcess& door, std::string_view keys) {
  ASSERT_EQ(write(door.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void HangUp(DoorProcess& door) {
  if (door.master >= 0) close(door.master);
  door.master = -1;
}

int WaitExit(DoorProcess& door, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The pidfd turns readable when the program ends, which wakes the poll below. Without one, poll
  // skips the negative descriptor and the loop checks every 50 ms.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, door.pid, 0));
  int status = -1;
  for (;;) {
    pid_t done = waitpid(door.pid, &status, WNOHANG);
    if (done == door.pid) break;
    if (MsLeft(end) == 0) {
      kill(door.pid, SIGKILL);
      // Reaps the killed program so no zombie is left behind.
      waitpid(door.pid, nullptr, 0);
      status = -1;
      break;
    }
    // Drain the program's output so it never blocks on a full pty, and wake
    // when it ends.
    pollfd p[2] = {{pidfd, POLLIN, 0}, {door.master, POLLIN, 0}};
    poll(p, 2, std::min(MsLeft(end), pidfd < 0 ? 50 : 1000));
    if (p[1].revents & (POLLIN | POLLHUP)) ReadSome(door, 0);
  }
  if (pidfd >= 0) close(pidfd);
  HangUp(door);
  return status;
}
