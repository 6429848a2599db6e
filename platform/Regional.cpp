#include "Platform.h"
#include "PlatformSystem.h"

namespace platform {
namespace {

bool IsSeparatorCharacter(char c) {
  const bool bAscii = static_cast<unsigned char>(c) < 0x80;
  const bool bLetterOrDigit =
      (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return bAscii && c >= ' ' && c != 0x7F && !bLetterOrDigit;
}

bool IsRealTimeSeparator(std::string_view time) {
  if (time.empty() || time.size() > 3) return false;
  for (const char c : time) {
    if (!IsSeparatorCharacter(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view LocaleNameInForce(const char* all, const char* category, const char* lang) {
  for (const char* name : {all, category, lang}) {
    if (name && *name) return name;
  }
  return {};
}

bool IsPlainCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" ||
         (name.size() > 2 && name.substr(0, 2) == "C.");
}

TRegionalSeparators ChooseSeparators(std::string_view decimal, std::string_view thousands,
                                     std::string_view time) {
  TRegionalSeparators separators;
  if (!decimal.empty()) separators.Decimal = decimal;
  // Compared with the decimal separator already chosen: "," for both gives "." here, while two
  // empty texts keep the default ",".
  if (!thousands.empty() && thousands != separators.Decimal) {
    separators.Thousands = thousands;
  } else if (separators.Decimal == ",") {
    separators.Thousands = ".";
  }
  if (IsRealTimeSeparator(time)) separators.Time = time;
  return separators;
}

std::string TimeSeparatorOfFormat(std::string_view timeFormat) {
  size_t hour = timeFormat.find("%H");
  if (hour == std::string_view::npos) hour = timeFormat.find("%I");
  if (hour == std::string_view::npos) return {};
  // Searched only behind the hour, so a format with the minutes first gives empty. For "%H:%M",
  // hour is 0 and minute 3, which leaves the one character at 2.
  const size_t minute = timeFormat.find("%M", hour + 2);
  if (minute == std::string_view::npos || minute == hour + 2) return {};
  return std::string(timeFormat.substr(hour + 2, minute - hour - 2));
}

const TRegionalSeparators& RegionalSeparators() {
  // Initialised once, even when threads race to the first call; later locale changes go unseen.
  static const TRegionalSeparators separators = [] {
    const TLocaleSeparators locale = LocaleSeparators();
    return ChooseSeparators(locale.Decimal, locale.Thousands, locale.Time);
  }();
  return separators;
}

}  // namespace platform
