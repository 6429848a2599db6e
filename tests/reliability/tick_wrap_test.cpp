// The 32-bit tick counter wraps after about 49.7 days. A wait or a round
// trip that spans the wrap still measures the milliseconds that passed.
#include <gtest/gtest.h>

#include "IdIcmpClient.h"

namespace {

TEST(TickDifference, CountsAWrapOfTheCounterAsOne) {
  const struct {
    uint32_t Start, Now, Difference;
  } cases[] = {
      {100, 100, 0},
      {100, 5100, 5000},
      {0xFFFFFFFF, 0, 1},
      {0xFFFFFFFF, 4999, 5000},
      {0xFFFFF000, 0x00000388, 0x1388},  // 4096 ms before the wrap, 904 after it
      {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF},
      {1, 0, 0xFFFFFFFF},                 // a whole cycle less one millisecond
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TickDifference(c.Start, c.Now), c.Difference) << c.Start << " to " << c.Now;
  }
}

// The wait's remaining time after each foreign packet, as AwaitReply works
// it out, for a 5000 ms wait that began 2 s before the wrap: it shrinks
// with the time that passed and runs out 5000 ms after the start, neither
// at the wrap nor never.
TEST(TickDifference, AWaitAcrossTheWrapEndsOnTime) {
  const uint32_t start = 0xFFFFFFFF - 1999;
  const struct {
    uint32_t Now;
    int Remaining;
  } packets[] = {
      {start + 1000, 4000}, {0xFFFFFFFF, 3001}, {0, 3000}, {2000, 1000}, {2999, 1}, {3000, 0},
  };
  for (const auto& p : packets) {
    const int64_t elapsed = TickDifference(start, p.Now);
    EXPECT_EQ(static_cast<int>(5000 - elapsed), p.Remaining) << p.Now;
  }
}

}  // namespace
