// What a service manager sees of a start that fails: exit code 1, one line
// that names the problem and what to do, and the caller log's reason; a
// command line the board does not know touches no file at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_flows.h"
#include "e2e_support.h"
#include "support/temp_dir.h"

namespace {

// A socket that holds a loopback port, as another program would.
struct HeldPort {
  int fd = -1;
  int port = 0;
  HeldPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~HeldPort() { close(fd); }
};

struct FailureCase {
  const char* name;
  // Sets the directory up; returns the command line after the program.
  std::function<std::vector<std::string>(BoardDir&)> setUp;
  std::string console;  // the line that says what is wrong (and what to do)
  std::string log;      // the caller log's last line; empty: no log at all
  bool runAsNobody = false;
  int code = 1;  // a file error keeps its number
};

// The text of the log's last line, without its time stamp.
std::string LastLine(const std::string& log) {
  std::string line;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) line = l;
  return line.substr(line.find(' ') + 1);
}

TEST(StartFailures, EachEndsWithExitCodeOneALineOfWhatToDoAndTheLogsReason) {
  HeldPort held;
  ASSERT_NE(held.port, 0);
  const std::string heldAddress = "127.0.0.1:" + std::to_string(held.port);
  std::unique_ptr<Board> first;
  const std::vector<FailureCase> cases = {
      {"listen address in use",
       [&](BoardDir& d) {
         WriteReadyBoard(d.Path(), ReadyBoard{});
         return std::vector<std::string>{"--listen=" + heldAddress};
       },
       "qfbbs: cannot listen on " + heldAddress +
           ": Address already in use. Stop the program that holds the address, or give the board another: "
           "--listen=HOST:PORT",
       "board stopped: cannot listen on " + heldAddress + ": Address already in use"},
      {"bad option",
       [](BoardDir&) { return std::vector<std::string>{"--lisen=127.0.0.1:2323"}; },
       "qfbbs: unknown option --lisen=127.0.0.1:2323\n\nUsage: qfbbs [/C] [options]", ""},
      {"bad value",
       [](BoardDir&) { return std::vector<std::string>{"--connect-speed=2401"}; },
       "qfbbs: --connect-speed wants 300, 1200, 2400, 4800 or 9600\n\nUsage: qfbbs", ""},
      {"stray argument",
       [](BoardDir&) { return std::vector<std::string>{"/X"}; },
       "qfbbs: unknown argument /X\n\nUsage: qfbbs [/C] [options]", ""},
      {"missing maintenance program",
       [](BoardDir& d) {
         WriteReadyBoard(d.Path(), ReadyBoard{});
         d.Write("MAINT.QFD", std::string(512, '\0'));  // never run: it runs at once
         std::remove((d.Path() + "/QFMAINT.EXE").c_str());
         return std::vector<std::string>{};
       },
       "qfbbs: maintenance program QFMAINT.EXE could not be started (error 2). qfbbs --check in the board's "
       "directory says what is missing",
       "board stopped: maintenance program QFMAINT.EXE could not be started (error 2)"},
      {"another board in the directory",
       [&](BoardDir& d) {
         WriteReadyBoard(d.Path(), ReadyBoard{});
         first = std::make_unique<Board>(d);
         EXPECT_TRUE(first->Start() && first->WaitFor(ConsoleMessage("System ready for calls. [F2] for help!")));
         return std::vector<std::string>{};
       },
       "qfbbs: Another board is running in this directory (process ",
       "board stopped: Another board is running in this directory (process "},
      {"an SSH host key others can read",
       [](BoardDir& d) {
         WriteReadyBoard(d.Path(), ReadyBoard{});
         d.Write("qfbbs.sshkey", "key");
         chmod((d.Path() + "/qfbbs.sshkey").c_str(), 0644);
         return std::vector<std::string>{"--ssh=127.0.0.1:0"};
       },
       // The key's own advice, and nothing after it.
       "qfbbs: ssh: the SSH host key qfbbs.sshkey can be read by others (mode 0644). chmod 600 qfbbs.sshkey, and "
       "make a new key if others may have read it\n",
       "board stopped: ssh: the SSH host key qfbbs.sshkey can be read by others (mode 0644)"},
      {"files another user owns",
       [](BoardDir& d) {
         WriteReadyBoard(d.Path(), ReadyBoard{});
         // The directory is the service user's, the files are not (a
         // board started once as root); the log is his to write.
         d.Write("qfbbs.log", "");
         chmod((d.Path() + "/qfbbs.log").c_str(), 0666);
         chmod(d.Path().c_str(), 0777);
         if (geteuid() != 0) chmod((d.Path() + "/MAINT.QFD").c_str(), 0444);
         return std::vector<std::string>{};
       },
       "qfbbs: file error 13 (Permission denied): open MAINT.QFD. qfbbs --check in the board's directory says "
       "what to do",
       "board stopped: file error 13 (Permission denied): open MAINT.QFD", true, EACCES},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDir dir;
    ASSERT_TRUE(dir.Ok());
    std::vector<std::string> argv = {BuildDir() + "/qfbbs", "--console=plain", "--listen=127.0.0.1:0"};
    for (const std::string& a : c.setUp(dir)) argv.push_back(a);
    if (c.runAsNobody && geteuid() == 0) {
      dir.Write("qfbbs-copy", ReadFileBytes(argv[0]));
      chmod((dir.Path() + "/qfbbs-copy").c_str(), 0755);
      argv[0] = dir.Path() + "/qfbbs-copy";
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const bool hadUsers = dir.Has("USERS.QFD");
    Program run(argv, dir.Path());
    EXPECT_EQ(run.WaitExit(30), c.code) << run.Received();
    EXPECT_NE(run.Received().find(c.console), std::string::npos) << run.Received();
    if (c.log.empty()) {
      // Refused before anything was touched.
      EXPECT_FALSE(dir.Has("qfbbs.log"));
      EXPECT_FALSE(dir.Has("qfbbs.lock"));
      EXPECT_EQ(dir.Has("USERS.QFD"), hadUsers);
    } else {
      EXPECT_EQ(LastLine(dir.Read("qfbbs.log")).rfind(c.log, 0), 0u) << dir.Read("qfbbs.log");
    }
    if (first) {
      first->FunctionKey(1);
      EXPECT_EQ(first->WaitExit(), 2);
      first.reset();
    }
  }
}

TEST(StartFailures, HelpIsAskedForWithEitherSpelling) {
  for (const char* ask : {"-h", "--help"}) {
    SCOPED_TRACE(ask);
    BoardDir dir;
    Program help({BuildDir() + "/qfbbs", ask}, dir.Path());
    EXPECT_EQ(help.WaitExit(20), 0);
    EXPECT_EQ(help.Received().rfind("Usage: qfbbs [/C] [options]\n", 0), 0u) << help.Received();
    EXPECT_NE(help.Received().find("  --listen=HOST:PORT"), std::string::npos);
    EXPECT_FALSE(dir.Has("USERS.QFD"));
  }
}

}  // namespace
