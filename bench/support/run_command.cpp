/*
 * Runs a child program to its end and picks figures out of printed text. RunCommand forks, points
 * the child's standard streams at /dev/null or a pipe, drains the pipe and then reaps the child;
 * NumberBefore searches text such as it collects, line by line.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

int RunCommand(std::vector<std::string> args, std::string* out) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out ? fds[1] : null, 1);
    dup2(null, 2);
    if (out) close(fds[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // A failed exec reaches the caller as exit code 127, not -1.
    _exit(127);
  }
  if (out) {
    // While the parent holds a write end, read cannot report end of file. Draining comes before
    // waitpid because a child blocked on a full pipe would not exit.
    close(fds[1]);
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fds[0]);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double NumberBefore(const std::string& out, const std::string& lineStart, const std::string& unit) {
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind(lineStart, 0) != 0) continue;
    // The first place where the unit follows a number.
    for (size_t u = line.find(" " + unit); u != std::string::npos; u = line.find(" " + unit, u + 1)) {
      size_t b = u;
      // Walks back from the space before the unit: in "rate 12.5 MB/s" u is 9 and b stops at 5,
      // giving 12.5.
      while (b > 0 && (std::isdigit(uint8_t(line[b - 1])) || line[b - 1] == '.' || line[b - 1] == '+' ||
                       line[b - 1] == 'e'))
        --b;
      // The byte before the space must be a digit, so the "e" of "the ms" is passed over.
      if (b < u && std::isdigit(uint8_t(line[u - 1]))) return std::atof(line.substr(b, u - b).c_str());
    }
  }
  return -1;
}
