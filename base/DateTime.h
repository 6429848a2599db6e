// Date-times as days since 1899-12-30 00:00 local time, the fraction being
// the time of day.
#pragma once

#include <cstdint>

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

inline constexpr double MillisecondsPerDay = 86400000.0;

/// The date-time of the given calendar fields.
double EncodeDateTime(const TDateTimeParts& parts);

/// The calendar fields of a date-time, rounded to the millisecond.
TDateTimeParts DecodeDateTime(double dateTime);

/// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
/// Not std::chrono's year_month_day and sys_days, which use the same
/// arithmetic: their year stops at 32,767, while a date-time is any double,
/// and the report writes whatever year it decodes to.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
