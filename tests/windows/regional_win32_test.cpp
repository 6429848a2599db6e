// Numbers and times follow the user's regional settings: here changed to
// the German way before the program first reads them.
#include "DateTime.h"
#include "Formats.h"
#include "Platform.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(Regional, FormatsUseTheUsersSeparators) {
  ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ","));
  ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, "."));
  ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, "."));
  EXPECT_EQ(FormatGrouped(1234567.891, 2), "1.234.567,89");
  EXPECT_EQ(FormatGrouped(5012, 0), "5.012");
  const double t = EncodeDateTime({2026, 1, 2, 3, 4, 5, 67});
  EXPECT_EQ(FormatTimeOfDay(t), "03.04.05");
  EXPECT_EQ(FormatLogDateTime(t), "2026-01-02 03.04.05.067");
}

}  // namespace
