#include <cmath>
#include <exception>
#include <stdexcept>

#include "Conventions.h"
#include "Formats.h"
#include "Zelk32.h"

namespace {

// Truncates toward zero; a value that does not fit 32 bits is a failure. The
// bounds are those of the values that truncate into 32 bits, and the plain
// conversion needs no function of the maths library (see Rounding.h for why
// none may be used).
int32_t Trunc32(long double value) {
  if (!std::isfinite(value)) throw std::range_error("Invalid floating point operation");
  if (value <= INT32_MIN - 1.0L || value >= INT32_MAX + 1.0L) {
    throw std::range_error("Integer overflow");
  }
  return static_cast<int32_t>(value);
}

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
    return FormatWeeksToSeconds({weeks, days, hours, minutes, seconds}, bSkipLeadingZeros);
  } catch (...) {
    return "Exception!";
  }
}
