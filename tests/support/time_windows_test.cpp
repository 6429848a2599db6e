// The windows that the timing tests match with: every figure inside one
// matches, and none outside it, in the form the monitor writes.
#include <gtest/gtest.h>

#include <regex>

#include "TimeWindows.h"

namespace {

// The figure as a Time= shows it: grouped in thousands with commas.
std::string Figure(int ms) {
  std::string text = std::to_string(ms);
  for (size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, 1, ',');
  return text;
}

TEST(TimeWindows, MatchTheFiguresInsideAndNoneOutside) {
  const struct {
    int Low, High;
  } windows[] = {{4999, 5999}, {0, 999}, {290, 1299}, {1490, 2499}, {7, 12345}, {1000, 1000}};
  for (const auto& w : windows) {
    SCOPED_TRACE(MsBetween(w.Low, w.High));
    const std::regex window(MsBetween(w.Low, w.High));
    for (int ms = 0; ms < 20000; ++ms) {
      ASSERT_EQ(std::regex_match(Figure(ms), window), ms >= w.Low && ms <= w.High) << ms;
    }
    EXPECT_FALSE(std::regex_match("0" + Figure(w.Low), window)) << "no leading zero";
    if (w.High >= 1000) {
      EXPECT_FALSE(std::regex_match(std::to_string(w.High), window))
          << "no figure without its comma";
    }
  }
}

TEST(TimeWindows, LinkChangeSecondsHaveTwoDigitsFromOneOn) {
  const std::regex window(DeltaSecondsBetween(0, 12));
  for (const char* inside : {"0", "01", "09", "10", "12"})
    EXPECT_TRUE(std::regex_match(inside, window)) << inside;
  for (const char* outside : {"00", "1", "9", "13", "012"})
    EXPECT_FALSE(std::regex_match(outside, window)) << outside;
  EXPECT_TRUE(std::regex_match("08", std::regex(DeltaSecondsBetween(8, 10))));
  EXPECT_FALSE(std::regex_match("07", std::regex(DeltaSecondsBetween(8, 10))));
}

TEST(TimeWindows, TheProbesWindows) {
  EXPECT_EQ(DownTime, R"((4,999|5,\d\d\d))");
  EXPECT_EQ(PromptTime, R"(([0-9]|[1-9]\d|[1-9]\d\d))");
  EXPECT_EQ(DelayedTime(300), R"((29\d|[3-9]\d\d|1,[0-2]\d\d))");
  EXPECT_EQ(DelayedTime(4500), R"((4,49\d|4,[5-9]\d\d|5,000))") << "never beyond the time-out";
}

}  // namespace
