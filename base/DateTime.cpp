#include "DateTime.h"

#include <cstdint>

#include "Rounding.h"

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian). Not
// std::chrono's year_month_day and sys_days, which use the same arithmetic:
// their year stops at 32,767, while a date-time is any double, and the
// report writes whatever year it decodes to.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, TDateTimeParts& parts) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  parts.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  parts.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  parts.Year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (parts.Month <= 2));
}

// Known at compile time, so that date-times encoded while the program's
// statics are set up (a test's fixed start, say) are right too.
constexpr int64_t EpochOffset = DaysFromCivil(1899, 12, 30);

// Beyond the range of int64_t (and for NaN) the result is INT64_MIN.
int64_t RoundToInt64(double value) {
  if (!(value > -0x1p63 && value < 0x1p63)) return INT64_MIN;
  return static_cast<int64_t>(RoundHalfAwayFromZero(value));
}

}  // namespace

double EncodeDateTime(const TDateTimeParts& p) {
  const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day) - EpochOffset;
  const int64_t ms = ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  return static_cast<double>(days) + static_cast<double>(ms) / MillisecondsPerDay;
}

TDateTimeParts DecodeDateTime(double dateTime) {
  const int64_t totalMs = RoundToInt64(dateTime * MillisecondsPerDay);
  int64_t days = totalMs / 86400000;
  int64_t ms = totalMs % 86400000;
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  TDateTimeParts parts;
  CivilFromDays(days + EpochOffset, parts);
  parts.Hour = static_cast<int>(ms / 3600000);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Millisecond = static_cast<int>(ms % 1000);
  return parts;
}
