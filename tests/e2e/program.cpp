// Programs run by the end-to-end tests.
#include "program.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>

#include "child_process.h"

using Clock = E2eClock;

Program::Program(const std::vector<std::string>& argv, const std::string& dir, const std::string& input) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Small enough for the pipe: written whole before the program starts.
  if (input.size() > 60000 || write(in[1], input.data(), input.size()) != ssize_t(input.size()))
    ADD_FAILURE() << "input too long for the pipe";
  // With the write end closed, the program reads its input and then end of file. in_ stays -1, so
  // Send does nothing for a program made this way.
  close(in[1]);
  Spawn(argv, dir, in, out);
}

Program::Program(const std::vector<std::string>& argv, const std::string& dir, Interactive) {
  // Its input is a socket, not a pipe: a program that has died then fails
  // the test instead of killing it with SIGPIPE.
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Set before Spawn, so the destructor closes this end even when the start fails.
  in_ = in[1];
  Spawn(argv, dir, in, out);
}

void Program::Spawn(const std::vector<std::string>& argv, const std::string& dir, int in[2], int out[2]) {
  std::vector<std::string> env = ChildEnvironment("dumb");
  pid_ = SpawnInGroup(argv, env, in[0], out[1], out[1], dir);
  // The child holds its own copies of these two ends. Were this write end left open here, Read
  // would never see end of file after the program ended.
  close(out[1]);
  close(in[0]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out[0]);
    return;
  }
  out_ = out[0];
  name_ = argv.empty() ? "program" : argv[0];
}

Program::~Program() {
  CloseInput();
  // Once WaitExit has reaped the process its number may belong to another one, so the group is
  // killed only while reaped_ is false.
  if (pid_ > 0 && !reaped_) KillGroupAndReap(pid_);
  if (out_ >= 0) close(out_);
}

void Program::Send(std::string_view bytes) {
  // A send may take only part: of 10 bytes with 4 taken, the next turn offers the other 6. An
  // error other than EINTR drops the rest silently.
  while (in_ >= 0 && !bytes.empty()) {
    ssize_t n = send(in_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

void Program::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// True means the stream is still open, even if nothing came within ms. End of file or a read error
// closes out_, and the -1 left there tells WaitExit that the output has ended.
bool Program::Read(int ms) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    seen_.append(buf, size_t(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  close(out_);
  out_ = -1;
  return false;
}

int Program::WaitExit(int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // The output is drained before waitpid, because a program blocked on a full pipe could not exit.
  while (MsLeft(deadline) > 0 && Pump(MsLeft(deadline))) {
  }
  if (out_ >= 0 || pid_ <= 0) {
    Fail("did not end in time");
    return -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
