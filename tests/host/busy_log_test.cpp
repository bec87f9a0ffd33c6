// Busy callers in the caller log: the first at once, the rest of a minute
// counted into one line when the minute is over, however many come.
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

TEST(BusyLog, FirstAtOnceThenOneLineAMinute) {
  TempDir dir;
  LogOpen("qfbbs.log");
  BusyLog busy("telnet");
  EXPECT_EQ(busy.NextEventUs(), kPcNever);
  busy.TurnedAway(10 * kSecond);
  EXPECT_EQ(Texts(), "1 caller turned away busy (telnet)\n");
  for (int i = 0; i < 500; ++i) busy.TurnedAway(11 * kSecond + i);  // a flood
  busy.Advance(69 * kSecond);
  EXPECT_EQ(Texts(), "1 caller turned away busy (telnet)\n");
  EXPECT_EQ(busy.NextEventUs(), 70 * kSecond);
  busy.Advance(70 * kSecond);
  EXPECT_EQ(Texts(), "1 caller turned away busy (telnet)\n500 callers turned away busy (telnet)\n");
  EXPECT_EQ(busy.NextEventUs(), kPcNever);
  // A quiet minute later, the next is written at once again.
  busy.TurnedAway(200 * kSecond);
  EXPECT_EQ(Texts(), "1 caller turned away busy (telnet)\n500 callers turned away busy (telnet)\n"
                     "1 caller turned away busy (telnet)\n");
  LogClose();
}

}  // namespace
