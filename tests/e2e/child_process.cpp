// Forked children of the end-to-end tests.
#include "child_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

// The pointer lists end in a null, as exec requires, and point into argv and env, which must stay
// alive until the call. execvpe also searches PATH for a name without a slash.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  e.push_back(nullptr);
  execvpe(a[0], a.data(), e.data());
  // Reached only when the exec failed. _exit leaves out the exit handlers and output buffers that
  // the child copied from the test.
  _exit(127);
}

pid_t SpawnInGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out,
                   int err, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // The copies made by dup2 do not inherit close-on-exec, so they outlast the exec although the
    // originals may not.
    dup2(in, 0);
    dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    Exec(argv, env);
  }
  // Both sides set the group, so neither a signal to it nor the exec can
  // come before it exists.
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

int KillGroupAndReap(pid_t pid) {
  // A negative pid signals the whole group, so the child's own children go too.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::vector<std::string> ChildEnvironment(const std::string& term) {
  std::vector<std::string> env;
  for (char** p = environ; *p; ++p) {
    std::string_view v(*p);
    // LC_ALL would override the LANG set below.
    if (v.rfind("QFBBS_", 0) == 0 || v.rfind("LINES=", 0) == 0 || v.rfind("COLUMNS=", 0) == 0 ||
        v.rfind("TERM=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0 || v.rfind("LANG=", 0) == 0)
      continue;
    env.emplace_back(v);
  }
  env.push_back("TERM=" + term);
  env.push_back("LANG=C.UTF-8");
  return env;
}
