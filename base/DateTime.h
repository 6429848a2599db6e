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
