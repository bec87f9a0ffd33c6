// The end-to-end tests' browser caller.
#include "browser_caller.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "board_dir.h"
#include "child_process.h"

using Clock = E2eClock;

namespace {

// The program's path when it is on PATH, else empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH gives an empty stream, so the loop never runs and the result is empty.
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory, as in the shell: with "/usr/bin::/bin" the
    // second try is ./name.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string BrowserPath() {
  std::string p = OnPath("chromium");
  return p.empty() ? OnPath("chromium-browser") : p;
}

std::string NodeModules() { return BuildDir() + "/web/node_modules"; }

// Two digits a byte, so that any key, even a line end, fits into one line of the driver's
// protocol: "\r" becomes "0d". The loop variable is unsigned because a negative char would index
// before kDigits.
std::string Hex(std::string_view bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The reverse of Hex(): "4a6f" gives "Jo". The loop bound drops a last digit without a partner;
// each pair has to be hex digits, as std::stoi throws on a pair it cannot read.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace

std::string BrowserCaller::Missing() {
  if (BrowserPath().empty()) return "no chromium on PATH (scripts/install-deps.sh installs Debian's chromium)";
  if (OnPath("node").empty()) return "no node on PATH (scripts/install-deps.sh installs nodejs)";
  if (access((NodeModules() + "/puppeteer-core/package.json").c_str(), R_OK) != 0)
    return "no puppeteer-core in " + NodeModules() + " (the build installs it with npm)";
  return "";
}

// When the channels cannot be made, in_, out_ and pid_ stay at -1: Command() and Read() then
// return at once, the destructor has nothing to end, and Ready() stays false.
BrowserCaller::BrowserCaller(const std::string& url, const std::string& profileDir, const std::string& window) {
  utf8_ = true;
  // Its commands go on a socket, not a pipe: a driver that has died then
  // fails the test with its error instead of killing it with SIGPIPE.
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the parent's ends out of the driver, which gets only the copies
  // SpawnInGroup() puts on its standard input and output.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> argv = {OnPath("node"), std::string(QF_SOURCE_DIR) + "/tests/e2e/web/browser_caller.js",
                                   NodeModules(), url, BrowserPath(), profileDir};
  if (!window.empty()) argv.push_back(window);
  std::vector<std::string> env = ChildEnvironment("dumb");
  pid_ = SpawnInGroup(argv, env, toChild[0], fromChild[1], -1);
  // The child's ends must go: while this process held fromChild[1] open, Read() would never see
  // the end of the output of a driver that died.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  // "ready" from the driver ends the wait through TakeLine(); the end of its output ends it early
  // through gone_.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready_ && !gone_ && std::chrono::steady_clock::now() < deadline) Pump(100);
  if (!ready_) Fail("the browser did not open the page");
}

BrowserCaller::~BrowserCaller() {
  if (pid_ > 0) {
    Command("quit");
    // The driver closes the browser on its way out; a stuck one is killed.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      // An error from waitpid also means that nothing is left to reap. Setting pid_ to -1 keeps
      // the code below from killing a group whose number may belong to others by then.
      if (r == pid_ || r < 0) {
        pid_ = -1;
        break;
      }
      // Reading on keeps the driver from blocking on a full pipe while it shuts down. With a
      // silent one, 100 rounds of 100 ms allow about ten seconds.
      Read(100);
    }
    if (pid_ > 0) KillGroupAndReap(pid_);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

// A failed send is not reported here; a command that needs an answer fails later, in Ask(), when
// none comes.
void BrowserCaller::Command(const std::string& line) {
  if (in_ < 0) return;
  std::string l = line + "\n";
  size_t off = 0;
  while (off < l.size()) {
    ssize_t n = send(in_, l.data() + off, l.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    off += size_t(n);
  }
}

void BrowserCaller::Send(std::string_view bytes) { Command("keys " + Hex(bytes)); }

// Sorts the driver's lines by their first word. What matches none of the known ones is taken for
// an answer and kept for Ask() and Files().
void BrowserCaller::TakeLine(const std::string& line) {
  if (line.rfind("rx ", 0) == 0) {
    // The text without its colour sequences, which the page's cells show.
    for (char c : Unhex(std::string_view(line).substr(3))) {
      // escape_ is a member so that a sequence split over two "rx" lines is still dropped whole.
      // From "\x1b[1;33mHi", ESC sets 1, "[" sets 2, "1;33" is skipped, "m" sets 0, and "Hi" is
      // kept.
      if (escape_ == 0 && c == '\x1b') {
        escape_ = 1;
      } else if (escape_ == 1) {
        escape_ = c == '[' ? 2 : 0;
      } else if (escape_ == 2) {
        // Bytes 0x40 to 0x7E end such a sequence; its digits and semicolons lie below that range.
        if (c >= 0x40 && c <= 0x7E) escape_ = 0;
      } else {
        seen_ += c;
      }
    }
  } else if (line.rfind("msg ", 0) == 0) {
    messages_.push_back(line.substr(4));
  } else if (line == "closed") {
    closed_ = true;
  } else if (line == "ready") {
    ready_ = true;
  } else if (line.rfind("error", 0) == 0) {
    ADD_FAILURE() << "browser: " << line;
  } else {
    replies_.push_back(line);
  }
}

// False means that the driver's output has ended. A timeout returns true, so that waiting callers
// try again.
bool BrowserCaller::Read(int ms) {
  if (out_ < 0 || gone_) return false;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[65536];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    gone_ = true;
    return false;
  }
  // A read can stop in the middle of a line: after "ready\nrx 4", "ready" is handled and "rx 4"
  // stays in partial_ for the next read.
  partial_.append(buf, size_t(n));
  size_t nl;
  while ((nl = partial_.find('\n')) != std::string::npos) {
    TakeLine(partial_.substr(0, nl));
    partial_.erase(0, nl + 1);
  }
  return true;
}

std::string BrowserCaller::Ask(const std::string& command, const std::string& answer, int seconds) {
  // Old answers are dropped first, or a late one to an earlier command could pass for this one's.
  // The new ones stay in replies_ after the return, which Files() relies on.
  replies_.clear();
  Command(command);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Returns what follows the prefix and one space: "status ok" asked with "status" gives "ok".
    // The std::min makes a bare "status" give an empty string, where substr would throw.
    for (const std::string& r : replies_)
      if (r.rfind(answer, 0) == 0) return r.substr(std::min(r.size(), answer.size() + 1));
    if (!Pump(50) && gone_) break;
  }
  ADD_FAILURE() << "browser: no answer to " << command;
  return "";
}

bool BrowserCaller::WaitStatus(std::string_view text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    last = Status();
    if (last == text) return true;
    Pump(100);
  }
  ADD_FAILURE() << "browser: status still \"" << last << "\", not \"" << text << "\"";
  return false;
}

std::string BrowserCaller::Status() { return Ask("status", "status"); }

std::vector<std::string> BrowserCaller::ScreenRows() {
  std::string text = Unhex(Ask("screen", "screen"));
  std::vector<std::string> rows;
  std::stringstream s(text);
  std::string row;
  while (std::getline(s, row, '\n')) rows.push_back(row);
  return rows;
}

std::vector<std::pair<int, std::string>> BrowserCaller::Cells(std::string_view glyph) {
  std::stringstream s(Ask("cells " + std::string(glyph), "cells"));
  std::vector<std::pair<int, std::string>> cells;
  std::string item;
  while (s >> item) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    cells.emplace_back(std::stoi(item.substr(0, colon)), item.substr(colon + 1));
  }
  return cells;
}

std::vector<std::string> BrowserCaller::Files(const std::vector<std::string>& paths) {
  std::string command = "files";
  for (const std::string& p : paths) command += " " + p;
  // The "file" lines come before "files done", so all have been gathered in replies_ when Ask()
  // returns. The result follows the order of paths, and a path without a line adds nothing.
  Ask(command, "files done");
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    for (const std::string& r : replies_)
      if (r.rfind("file " + p + " ", 0) == 0) out.push_back(r.substr(6 + p.size()));
  }
  return out;
}

int BrowserCaller::ForeignRequests() {
  std::string r = Ask("foreign", "foreign");
  // -1 keeps "no answer" apart from a true count of 0.
  return r.empty() ? -1 : std::stoi(r);
}

bool BrowserCaller::Screenshot(const std::string& path) { return Ask("shot " + path, "shot") == "done"; }

// Does not wait for an answer, so a test has to wait for the click's effect itself.
void BrowserCaller::Click(const std::string& selector) { Command("click " + selector); }

bool BrowserCaller::SetViewport(int width, int height) {
  return Ask("viewport " + std::to_string(width) + " " + std::to_string(height), "viewport") == "done";
}

std::map<std::string, double> BrowserCaller::Fit() {
  std::map<std::string, double> fit;
  std::istringstream in(Ask("fit", "fit"));
  std::string pair;
  while (in >> pair) {
    size_t eq = pair.find('=');
    // An item "cols=80" becomes fit["cols"] = 80; items without "=" are passed over.
    if (eq != std::string::npos) fit[pair.substr(0, eq)] = std::strtod(pair.c_str() + eq + 1, nullptr);
  }
  return fit;
}

std::string BrowserCaller::Tap(const std::string& selector) { return Ask("tap " + selector, "tap"); }

std::string BrowserCaller::Title() { return Ask("title", "title"); }
