// Busy callers in the caller log: each in his own line with his address,
// until a flood passes the minute's limit; the rest counted into one line
// when the minute is over, however many come.
#include "host/busy_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/call_log.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t kSecond = 1000000;

// The log's texts without their stamps, one per line.
std::string Texts() {
  std::istringstream log(ReadFileBytes("qfbbs.log"));
  std::string line, out;
  while (std::getline(log, line)) out += line.substr(line.find(' ') + 1) + "\n";
  return out;
}

std::string Busy(int port) { return "caller turned away busy (telnet from 192.0.2.1 port " + std::to_string(port) + ")\n"; }

TEST(BusyLog, EachCallerHisOwnLineAFloodCountedOnceAMinute) {
  TempDir dir;
  LogOpen("qfbbs.log");
  BusyLog busy("telnet");
  EXPECT_EQ(busy.NextEventUs(), kPcNever);
  busy.TurnedAway(10 * kSecond, "192.0.2.1 port 1000");
  EXPECT_EQ(Texts(), Busy(1000));
  for (int i = 1; i < 500; ++i) busy.TurnedAway(11 * kSecond + i, "192.0.2.1 port " + std::to_string(1000 + i));
  std::string expected;
  for (int i = 0; i < BusyLog::kLinesPerMinute; ++i) expected += Busy(1000 + i);
  busy.Advance(69 * kSecond);
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(busy.NextEventUs(), 70 * kSecond);
  busy.Advance(70 * kSecond);
  expected += std::to_string(500 - BusyLog::kLinesPerMinute) +
              " more callers turned away busy (telnet) in the minute, not logged one by one\n";
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(busy.NextEventUs(), kPcNever);
  // The next minute starts afresh.
  busy.TurnedAway(200 * kSecond, "192.0.2.1 port 2000");
  EXPECT_EQ(Texts(), expected + Busy(2000));
  LogClose();
}

}  // namespace
