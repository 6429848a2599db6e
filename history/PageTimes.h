// The page's local times: the zone it is written in, round marks along its
// axis, and the local days or hours that its availability is counted by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace history {

/// From FromMs on, local time is OffsetMinutes east of UTC, abbreviated Name.
struct TZoneSpan {
  int64_t FromMs = 0;
  int OffsetMinutes = 0;
  std::string Name;
};

/// The local zone over [fromMs, toMs]: the offset at fromMs, then one span
/// per change of the offset, at the second it changes.
std::vector<TZoneSpan> ZoneSpans(int64_t fromMs, int64_t toMs);

/// The zone's names with their offsets: "UTC (+00:00)",
/// "CET (+01:00) and CEST (+02:00)".
std::string ZoneText(const std::vector<TZoneSpan>& spans);

/// A mark of the axis at a round local time, and what it says.
struct TTick {
  int64_t TimeMs = 0;
  std::string Label;
};

/// Round local times in [fromMs, toMs], at most maxTicks of them, the
/// step the smallest of seconds, minutes, hours, days, weeks (Mondays),
/// months and years that keeps to that: "08:15" (its date before it at
/// the first mark and where the day changes), "2026-03-02", "2026-03",
/// "2026".
std::vector<TTick> AxisTicks(int64_t fromMs, int64_t toMs, int maxTicks);

/// Where the availability is counted by the hour rather than by the day.
inline constexpr int64_t HourlyUpToMs = 3 * 86400000LL;

/// At most this many periods: a longer span counts by weeks, months or years.
inline constexpr int64_t MaxPeriods = 1000;

/// The periods that the availability is counted by: Bounds holds the
/// starts of the local hours (a span of at most HourlyUpToMs), days, weeks
/// (Mondays), months or years in [fromMs, toMs), the first unit that keeps
/// to MaxPeriods, after fromMs first, and toMs last; Unit names it ("day").
struct TPeriods {
  std::vector<int64_t> Bounds;
  const char* Unit;
};
TPeriods Periods(int64_t fromMs, int64_t toMs);

}  // namespace history
