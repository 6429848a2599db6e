/*
 * Converts between UTC milliseconds and text, using the process's local time zone both for the
 * times it writes and for command-line times without a zone.
 */
#include "TimeText.h"

#include <cstdio>
#include <ctime>

#include "LogLine.h"
#include "MessageForms.h"

namespace history {

std::string FormatLocalTime(int64_t timeMs) {
  // Rounds down before 1970 as well: -1 ms gives second -1, where plain division would give 0.
  const time_t seconds = static_cast<time_t>(timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  // The sign is written apart, so that -90 minutes gives "-01:30" and not a minus in both parts.
  const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return text;
}

std::string FormatDuration(int64_t durationMs) {
  // Rounds to the nearest second: 1499 ms gives 1, 1500 gives 2.
  return MessageForms::FormatDurationSeconds(durationMs < 0 ? 0 : (durationMs + 500) / 1000);
}

std::optional<int64_t> ParseCommandTime(std::string_view text) {
  bool bWholeSeconds = false;
  if (std::optional<int64_t> zoned = ParseZonedTime(text, bWholeSeconds)) return zoned;
  struct tm local {};
  int consumed = 0;
  const std::string copy(text);
  const int fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d%n", &local.tm_year, &local.tm_mon,
                                 &local.tm_mday, &consumed);
  if (fields != 3) return std::nullopt;
  int more = 0;
  if (consumed < static_cast<int>(copy.size()) &&
      std::sscanf(copy.c_str() + consumed, "T%2d:%2d%n:%2d%n", &local.tm_hour, &local.tm_min, &more,
                  &local.tm_sec, &more) < 2)
    return std::nullopt;
  // The whole text must be used up: "T01:27" adds 6 to the date's 10 characters, "T01:27:40" adds
  // 9, and anything left over is refused.
  if (consumed + more != static_cast<int>(copy.size())) return std::nullopt;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // Leaves it to mktime to find whether summer time applies on that date.
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds) * 1000;
}

}  // namespace history
