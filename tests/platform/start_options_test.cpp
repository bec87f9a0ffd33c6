// The program's options as the command line gives them: each owner's table
// sets its own settings, refuses bad values with the option's own message,
// and every option is listed once in the help.
#include "platform/start_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  std::string error;
  StartOptions options;
  std::vector<std::string> boardArgs;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "qfbbs");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  std::vector<const char*> board;
  p.ok = ReadStartOptions(int(argv.size()), argv.data(), p.options, board, p.error);
  for (const char* a : board) p.boardArgs.push_back(a);
  return p;
}

TEST(StartOptions, EachOwnersOptionLandsInItsOwnSettingsAndBadValuesAreRefused) {
  struct Case {
    const char* arg;
    std::function<bool(const StartOptions&)> took;  // null: refused
  };
  const StartOptions defaults;
  const std::vector<Case> cases = {
      {"--console=plain", [](const StartOptions& o) { return o.pc.console == ConsoleChoice::Plain; }},
      {"--console=x", nullptr},
      {"--console", nullptr},
      {"--pace", [](const StartOptions& o) { return o.pc.pace; }},
      {"--pace=maybe", nullptr},
      {"--log=calls.txt", [](const StartOptions& o) { return o.log == "calls.txt"; }},
      {"--log", nullptr},
      {"--log=", nullptr},
      {"--listen=0.0.0.0:2323", [](const StartOptions& o) { return o.lines.listen == "0.0.0.0:2323"; }},
      {"--listen=2323", nullptr},
      {"--web=127.0.0.1:8023", [](const StartOptions& o) { return o.lines.web == "127.0.0.1:8023"; }},
      {"--web=8023", nullptr},
      {"--ssh=127.0.0.1:2222", [](const StartOptions& o) { return o.lines.ssh == "127.0.0.1:2222"; }},
      {"--ssh=2222", nullptr},
      {"--web-origin=any", [](const StartOptions& o) { return o.lines.webAnyOrigin; }},
      {"--web-origin=*", nullptr},
      {"--web-host=bbs.example.org,tls.example.org:443",
       [](const StartOptions& o) {
         return o.lines.webHosts == std::vector<std::string>{"bbs.example.org", "tls.example.org:443"};
       }},
      {"--web-host=bbs.example.org/x", nullptr},
      {"--web-host=", nullptr},
      {"--raw=127.0.0.1:2324", [](const StartOptions& o) { return o.lines.raw == "127.0.0.1:2324"; }},
      {"--raw=2324", nullptr},
      {"--charset=utf8", [](const StartOptions& o) { return o.lines.charset == CharsetChoice::Utf8; }},
      {"--charset=UTF-8", nullptr},
      {"--charset=", nullptr},
      {"--modem-com=2", [](const StartOptions& o) { return o.modem.com == 2; }},
      {"--modem-com=3", nullptr},
      {"--connect-speed=1200", [](const StartOptions& o) { return o.modem.connectSpeed == 1200; }},
      {"--connect-speed=2401", nullptr},
      {"--connect-time=200", [](const StartOptions& o) { return o.modem.connectTimeMs == 200; }},
      {"--connect-time=60000", [](const StartOptions& o) { return o.modem.connectTimeMs == 60000; }},
      // Faster than the board's flush after ATA: the CONNECT would be lost.
      {"--connect-time=199", nullptr},
      {"--connect-time=60001", nullptr},
      {"--connect-time=1s", nullptr},
      {"--idle-limit=0", [](const StartOptions& o) { return o.modem.idleLimitMin == 0; }},
      {"--idle-limit=1441", nullptr},
      {"--dos-cycles=200", [](const StartOptions& o) { return o.doors.dosCycles == 200; }},
      {"--dos-cycles=199", nullptr},
      {"--check", [](const StartOptions& o) { return o.check; }},
      {"--lisen=127.0.0.1:2323", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Parsed p = Parse({c.arg});
    EXPECT_EQ(p.ok, c.took != nullptr) << p.error;
    if (c.took) {
      EXPECT_TRUE(c.took(p.options));
    } else {
      // The message names the option, and nothing was half set.
      std::string arg = c.arg;
      std::string name = arg.substr(0, arg.find('='));
      EXPECT_NE(p.error.find(name), std::string::npos) << p.error;
      EXPECT_EQ(p.options.modem.connectTimeMs, defaults.modem.connectTimeMs);
    }
  }
}

TEST(StartOptions, ArgumentsWinOverTheEnvironmentAndTheBoardKeepsItsOwn) {
  setenv("QFBBS_CONNECT_TIME", "300", 1);
  setenv("QFBBS_IDLE_LIMIT", "5", 1);
  Parsed p = Parse({"/C", "--connect-time=400"});
  unsetenv("QFBBS_CONNECT_TIME");
  unsetenv("QFBBS_IDLE_LIMIT");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.modem.connectTimeMs, 400);
  EXPECT_EQ(p.options.modem.idleLimitMin, 5);
  EXPECT_EQ(p.boardArgs, (std::vector<std::string>{"qfbbs", "/C"}));
}

TEST(StartOptions, TheHelpListsEveryOptionOnceInItsOwnLines) {
  StartOptions o;
  std::vector<BoundOption> list = StartOptionList(o);
  std::string help = StartHelp(list);
  std::set<std::string_view> seen;
  for (const BoundOption& b : list) {
    EXPECT_TRUE(seen.insert(b.name).second) << b.name;
    std::string head = "  --" + std::string(b.name);
    EXPECT_EQ(b.help.substr(0, head.size()), head);
    EXPECT_NE(b.help.back(), ' ');
    EXPECT_EQ(b.help.back(), '\n');
    EXPECT_NE(help.find(b.help), std::string::npos);
  }
  // It reads whole on an 80-column terminal.
  for (size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    if (end == std::string::npos) end = help.size();
    EXPECT_LT(end - at, 80u) << help.substr(at, end - at);
  }
  EXPECT_EQ(OptionEnvironmentName("dos-cycles"), "QFBBS_DOS_CYCLES");
}

}  // namespace
