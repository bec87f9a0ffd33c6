#include "doors/door_leftovers.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Deaf() {
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  for (;;) pause();
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A door that puts a deaf child in a session of its own, which starts one
// of its own, and ends: both are the run's, found and ended (SIGKILL after
// the grace), reaped, and counted; a child the process had before the run
// is not the run's and goes on.
TEST(DoorLeftovers, WhatTheDoorLeftIsEndedAndReapedAndNothingElse) {
  const pid_t mine = fork();
  ASSERT_GE(mine, 0);
  if (mine == 0) Deaf();

  DoorLeftovers leftovers;
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    if (fork() == 0) {
      setsid();
      pid_t under[2] = {getpid(), fork()};
      if (under[1] == 0) Deaf();
      (void)!write(pids[1], under, sizeof under);
      Deaf();
    }
    _exit(0);
  }
  close(pids[1]);
  pid_t left[2] = {};
  ASSERT_EQ(read(pids[0], left, sizeof left), ssize_t(sizeof left));
  close(pids[0]);
  int status;
  ASSERT_EQ(waitpid(door, &status, 0), door);

  EXPECT_EQ(leftovers.EndAll(100000), 2);
  EXPECT_TRUE(Gone(left[0]));
  EXPECT_TRUE(Gone(left[1]));
  EXPECT_EQ(leftovers.EndAll(100000), 0);

  EXPECT_EQ(waitpid(mine, &status, WNOHANG), 0);  // still running, never waited for by the run
  kill(mine, SIGKILL);
  EXPECT_EQ(waitpid(mine, &status, 0), mine);
}

}  // namespace
