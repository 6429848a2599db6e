/*
 * Turns numbers, date-times and spans into text. Amounts are scaled and rounded to a whole number
 * first, so grouping and splitting off the decimals work on plain digits. The date-time formats
 * decode the value into parts and pad each to a fixed width through FormatPadded. Separators are
 * read from the regional settings at each call, and nothing is kept between calls.
 */
#include "Formats.h"
#include "MessageForms.h"

#include <cstdio>

#include "DateTime.h"
#include "Platform.h"
#include "Rounding.h"

namespace {

// Digits of a non-negative whole number with the thousands separator.
std::string Grouped(const std::string& digits) {
  const std::string& separator = platform::RegionalSeparators().Thousands;
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: "1234567" gets separators before index 1 (6 left) and index
    // 4 (3 left). Without i > 0, "123" would start with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
    text += digits[i];
  }
  return text;
}

std::string Two(int value) { return FormatPadded(value, 2); }

// The magnitude times 10^decimals, rounded. The powers of ten used are
// exact.
long double ScaledMagnitude(double value, int decimals) {
  long double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return RoundHalfAwayFromZero((value < 0 ? -static_cast<long double>(value) : value) * scale);
}

}  // namespace

std::string FormatGrouped(double value, int decimals) {
  const long double scaled = ScaledMagnitude(value, decimals);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0Lf", scaled);
  std::string whole(digits);
  std::string fraction;
  if (decimals > 0) {
    const size_t needed = static_cast<size_t>(decimals) + 1;
    // Keeps at least one digit before the decimals: 0.05 with 2 decimals scales to "5", becomes
    // "005" and splits into "0" and "05".
    if (whole.size() < needed) whole.insert(0, needed - whole.size(), '0');
    fraction = whole.substr(whole.size() - static_cast<size_t>(decimals));
    whole.resize(whole.size() - static_cast<size_t>(decimals));
  }
  // The sign was dropped before scaling. Testing the rounded value keeps -0.004 with 2 decimals
  // from showing as "-0.00".
  std::string text = (value < 0 && scaled != 0) ? "-" : "";
  text += Grouped(whole);
  if (decimals > 0) text += platform::RegionalSeparators().Decimal + fraction;
  return text;
}

std::string FormatPadded(int64_t value, int precision) {
  char text[32];
  // Precision counts digits without the sign, so -5 with precision 2 gives "-05".
  std::snprintf(text, sizeof text, "%.*lld", precision, static_cast<long long>(value));
  return text;
}

std::string IntToStr(int64_t value) { return FormatPadded(value, 1); }

std::string FormatTimeOfDay(double dateTime) {
  const TDateTimeParts t = DecodeDateTime(dateTime);
  const std::string& separator = platform::RegionalSeparators().Time;
  return Two(t.Hour) + separator + Two(t.Minute) + separator + Two(t.Second);
}

std::string FormatLogDateTime(double dateTime) {
  const TDateTimeParts t = DecodeDateTime(dateTime);
  return FormatPadded(t.Year, 4) + "-" + Two(t.Month) + "-" + Two(t.Day) + " " +
         FormatTimeOfDay(dateTime) + "." + FormatPadded(t.Millisecond, 3);
}

// No separators at all, so the text does not vary with the regional settings.
std::string FormatTimestamp(double dateTime) {
  const TDateTimeParts t = DecodeDateTime(dateTime);
  return FormatPadded(t.Year, 4) + Two(t.Month) + Two(t.Day) + Two(t.Hour) + Two(t.Minute) +
         Two(t.Second) + FormatPadded(t.Millisecond, 3);
}

std::string FormatWeeksToSeconds(const int32_t (&units)[5], bool bSkipLeadingZeros) {
  const int64_t wide[5] = {units[0], units[1], units[2], units[3], units[4]};
  return MessageForms::FormatDuration(wide, bSkipLeadingZeros);
}
