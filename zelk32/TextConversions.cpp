#include <cmath>
#include <exception>
#include <stdexcept>

#include "Conventions.h"
#include "Formats.h"
#include "Zelk32.h"

namespace {

// Truncates toward zero; a value that does not fit 32 bits is a failure. The
// conversion truncates, so the bounds are those of the values that truncate
// into 32 bits, and no rounding function of the maths library is needed.
int32_t Trunc32(long double value) {
  if (!std::isfinite(value)) throw std::range_error("Invalid floating point operation");
  if (value <= INT32_MIN - 1.0L || value >= INT32_MAX + 1.0L) {
    throw std::range_error("Integer overflow");
  }
  return static_cast<int32_t>(value);
}

struct TDurationUnit {
  int32_t Value;
  int Precision;  // 0: plain decimal
  const char* Letter;
};

}  // namespace

std::string BooleanTStr(bool bValue, const std::string& TrueText, const std::string& FalseText) {
  try {
    return bValue ? TrueText : FalseText;
  } catch (const std::exception& failure) {
    ReportCaughtFailure("zelk32.BooleanTStr", failure, 0);
    return "Exception";  // short enough to need no memory of its own
  }
}

// The sum and every remainder are reduced to double before the next step,
// while products and quotients are formed in extended precision.
std::string DurationToStr(bool bSkipLeadingZeros, double Duration) {
  try {
    constexpr long double Tenth = 1.0L / (10.0L * 86400.0L);
    const double sum = static_cast<double>(Duration + Tenth);
    const int32_t weeks = Trunc32(sum / 7.0L);
    double remainder = static_cast<double>(sum - Trunc32(static_cast<int64_t>(weeks) * 7));
    const int32_t days = Trunc32(remainder);
    remainder = static_cast<double>(remainder - static_cast<long double>(days));
    const int32_t hours = Trunc32(remainder * 24.0L);
    remainder = static_cast<double>(remainder - hours / 24.0L);
    const int32_t minutes = Trunc32(remainder * 1440.0L);
    remainder = static_cast<double>(remainder - minutes / 1440.0L);
    const int32_t seconds = Trunc32(remainder * 86400.0L);
    const TDurationUnit units[] = {
        {weeks, 0, "w"}, {days, 1, "d"}, {hours, 2, "h"}, {minutes, 2, "m"}, {seconds, 2, "s"}};
    std::string text;
    bool bEarlierNonZero = false;
    for (const TDurationUnit& unit : units) {
      if (unit.Value > 0 || !bSkipLeadingZeros || bEarlierNonZero) {
        text += (unit.Precision ? FormatPadded(unit.Value, unit.Precision) : IntToStr(unit.Value));
        text += unit.Letter;
      }
      bEarlierNonZero = bEarlierNonZero || unit.Value != 0;
    }
    return text.empty() ? "0s" : text;
  } catch (...) {
    return "Exception!";
  }
}
