// A terminal client in a tmux pane for the end-to-end tests.
#include "tmux_pane.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// A shell word for the pane's command line.
std::string Quoted(const std::string& s) {
  // Within single quotes the shell takes everything literally except the quote itself, which
  // closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int serverCount = 0;

}  // namespace

TmuxPane::TmuxPane(const std::vector<std::string>& command, const std::string& dir) : dir_(dir) {
  utf8_ = true;
  // The process id and the counter give each pane a server of its own, so killing one leaves the
  // others running.
  socket_ = "qf-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serverCount);
  log_ = dir + "/" + socket_ + ".pane";
  // The command waits until the pane's output is piped to the log, so
  // nothing it writes is missed.
  std::string line = "tmux wait-for go && exec";
  for (const std::string& a : command) line += " " + Quoted(a);
  // The order matters: the session must exist before its output can be piped, and only then is
  // "go" signalled. The first failure stops the chain.
  ok_ = Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "caller", line}) &&
        Tmux({"set-option", "-g", "history-limit", "5000"}) &&
        Tmux({"pipe-pane", "-o", "-t", "caller", "cat >> " + Quoted(log_)}) && Tmux({"wait-for", "-S", "go"});
  if (!ok_) ADD_FAILURE() << "tmux would not start the caller's terminal";
}

TmuxPane::~TmuxPane() { Tmux({"kill-server"}); }

bool TmuxPane::Tmux(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  Program p(argv, dir_);
  int rc = p.WaitExit(20);
  if (output) *output = p.Received();
  return rc == 0;
}

// With -l the text is typed letter by letter; without it, as in Press, "Enter" would be the key.
void TmuxPane::Send(std::string_view bytes) { Tmux({"send-keys", "-t", "caller", "-l", std::string(bytes)}); }

void TmuxPane::Press(const std::string& key) { Tmux({"send-keys", "-t", "caller", key}); }

std::string TmuxPane::Capture() {
  std::string text;
  Tmux({"capture-pane", "-p", "-J", "-S", "-", "-E", "-", "-t", "caller"}, &text);
  return text;
}

bool TmuxPane::Read(int ms) {
  std::ifstream in(log_, std::ios::binary);
  std::ostringstream bytes;
  // A log that cannot be opened yet counts as no output.
  if (in) {
    in.seekg(std::streamoff(logRead_));
    bytes << in.rdbuf();
  }
  std::string got = bytes.str();
  if (got.empty()) {
    // With no descriptors poll is just a sleep, kept to 20 ms so that new output is soon noticed.
    poll(nullptr, 0, ms < 20 ? ms : 20);
    return true;
  }
  // Advancing by the bytes read makes the next call start at the first unread one.
  logRead_ += got.size();
  seen_ += got;
  return true;
}
