#include "DateTime.h"

#include <cstdint>

#include "Rounding.h"

namespace {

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
