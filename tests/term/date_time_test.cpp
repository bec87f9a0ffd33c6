/*
 * Checks the board's date and time texts against fixed instants. Each test first switches to the
 * virtual clock, then moves the wall clock for each case and compares what DateText or TimeText
 * gives. The expected texts fix the spellings Ths and Mch, a day without a leading zero, a
 * two-digit year and a closing exclamation mark.
 */
#include "term/date_time.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "support/utc_time.h"

namespace {

TEST(DateTimeTest, DateTexts) {
  PcUseVirtualClock(UtcUs(1994, 3, 3));
  struct {
    int y, m, d;
    const char* text;
  } cases[] = {
      {1994, 3, 3, "Ths, 3 Mch 94!"},  {1994, 12, 25, "Sun, 25 Dec 94!"},
      {2000, 1, 1, "Sat, 1 Jan 00!"},  {1994, 3, 9, "Wed, 9 Mch 94!"},
      {2024, 2, 29, "Ths, 29 Feb 24!"}, {2009, 11, 30, "Mon, 30 Nov 09!"},
  };
  for (const auto& c : cases) {
    PcSetWallClock(UtcUs(c.y, c.m, c.d));
    EXPECT_EQ(DateText().Str(), c.text) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTimeTest, EveryWeekdayAndMonthName) {
  PcUseVirtualClock(UtcUs(1994, 1, 2));
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Ths", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) {  // 2 January 1994 was a Sunday
    PcSetWallClock(UtcUs(1994, 1, 2 + i));
    // Five characters cover the name, comma and space: i = 4 is 6 January, "Ths, ".
    EXPECT_EQ(DateText().Str().substr(0, 5), std::string(days[i]) + ", ");
  }
  const char* months[] = {"Jan", "Feb", "Mch", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    PcSetWallClock(UtcUs(1994, m, 15));
    EXPECT_NE(DateText().Str().find(std::string(" 15 ") + months[m - 1] + " 94!"),
              std::string::npos)
        << DateText().Str();
  }
}

TEST(DateTimeTest, TimeTexts) {
  PcUseVirtualClock(UtcUs(1994, 3, 3));
  struct {
    int h, m;
    const char* text;
  } cases[] = {{0, 0, "00:00"}, {9, 5, "09:05"}, {14, 35, "14:35"}, {23, 59, "23:59"}};
  for (const auto& c : cases) {
    // 14:35:59 must still read 14:35, so rounding up would fail.
    PcSetWallClock(UtcUs(1994, 3, 3, c.h, c.m) + 59 * 1000000);  // seconds do not show
    EXPECT_EQ(TimeText().Str(), c.text);
  }
}

}  // namespace
