#include "modem/deadline_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The kept earliest against the minimum worked out from scratch, through
// every kind of change: earlier, later, the earliest itself moved later or
// cleared, ties, and a deadline set to what it already is.
TEST(DeadlineSet, EarliestIsAlwaysTheMinimumOfTheDeadlines) {
  DeadlineSet<4> set;
  EXPECT_EQ(set.Earliest(), kPcNever);
  std::mt19937 rng(15);
  const int64_t values[] = {0, 5, 5, 7, 100, 1000, kPcNever, kPcNever};
  for (int step = 0; step < 20000; ++step) {
    const size_t i = rng() % 4;
    const int64_t us = (rng() % 4 == 0) ? int64_t(rng() % 2000) : values[rng() % std::size(values)];
    set.Set(i, us);
    int64_t slow = kPcNever;
    for (size_t k = 0; k < 4; ++k) slow = std::min(slow, set[k]);
    ASSERT_EQ(set.Earliest(), slow) << "step " << step;
    ASSERT_EQ(set[i], us);
  }
}

}  // namespace
