// The duration text and the choice of texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Zelk32.h"

namespace {

// Durations are counted in days, so a second is 1/86400.
constexpr double Second = 1.0 / 86400;
constexpr double Day = 1.0;

struct TDurationCase {
  double Duration;
  bool bSkipLeadingZeros;
  const char* Text;
};

// Fractions of a second are cut until just before the next one: 59.85 s gives 59s, but 59.95 s
// gives 01m00s. Skipping drops only leading zero units, so 70 days keep their 0d after 10w. The
// upper limit comes from the day count: 306783378 weeks are 2147483646 days, one below the largest
// signed 32-bit number, and a week more gives "Exception!", as do NaN and the infinities.
TEST(DurationToStr, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const TDurationCase cases[] = {
      {0, true, "0s"},
      {1 * Second, true, "01s"},
      {59 * Second, true, "59s"},
      {59.85 * Second, true, "59s"},
      {59.95 * Second, true, "01m00s"},
      {61 * Second, true, "01m01s"},
      {119.5 * Second, true, "01m59s"},
      {3600 * Second, true, "01h00m00s"},
      {1 * Day, true, "1d00h00m00s"},
      {Day + 3661 * Second, true, "1d01h01m01s"},
      {8 * Day, true, "1w1d00h00m00s"},
      {70 * Day + 3661 * Second, true, "10w0d01h01m01s"},
      {0.05 * Second, true, "0s"},
      {-0.05 * Second, true, "0s"},
      {-59 * Second, true, "0s"},
      {0, false, "0w0d00h00m00s"},
      {Day + 3661 * Second, false, "0w1d01h01m01s"},
      {-30 * Second, false, "0w0d00h00m-29s"},
      {nan, true, "Exception!"},
      {infinity, true, "Exception!"},
      {-infinity, false, "Exception!"},
      {2.0e9, true, "285714285w5d00h00m00s"},
      // The most weeks whose days still fit 32 bits, and one week more.
      {2147483646.0, true, "306783378w0d00h00m00s"},
      {2147483653.0, true, "Exception!"},
      {1.6e10, true, "Exception!"},
      {-1.6e10, true, "Exception!"},
  };
  for (const TDurationCase& c : cases) {
    // The function takes the flag first, while the table has the duration first.
    EXPECT_EQ(DurationToStr(c.bSkipLeadingZeros, c.Duration), c.Text)
        << c.Duration * 86400 << " s, skip " << c.bSkipLeadingZeros;
  }
}

TEST(BooleanTStr, ChoosesTheTextUnchanged) {
  EXPECT_EQ(BooleanTStr(true, "Up. Bytes Rx=72", "Down"), "Up. Bytes Rx=72");
  EXPECT_EQ(BooleanTStr(false, "Up. Bytes Rx=72", "Down"), "Down");
  // An empty choice stays empty and does not fall back to the other text.
  EXPECT_EQ(BooleanTStr(true, "", "Down"), "");
}

}  // namespace
