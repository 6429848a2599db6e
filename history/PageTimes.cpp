/*
 * Turns UTC milliseconds into local calendar marks for an axis and for counting periods, and
 * describes the zone offsets across a span. AxisTicks and Periods share one path: choose a step,
 * floor the start's local time to it, then add n steps to that base and convert back through
 * mktime, which settles carries and daylight saving. ZoneSpans instead samples the offset along
 * the span and bisects where it differs; ZoneText words its result. The process's local zone is
 * the state they share.
 */
#include "PageTimes.h"

#include <algorithm>
#include <ctime>

#include "TimeText.h"

namespace history {
namespace {

time_t Seconds(int64_t timeMs) {
  // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
  return static_cast<time_t>(timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000);
}

struct tm Local(int64_t timeMs) {
  const time_t seconds = Seconds(timeMs);
  struct tm local {};
  localtime_r(&seconds, &local);
  return local;
}

int64_t FromLocal(struct tm local) {
  // The flag copied from another moment may not fit the edited fields; -1 has mktime work out
  // daylight saving for the new time.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000;
}

int OffsetAt(int64_t timeMs) { return static_cast<int>(Local(timeMs).tm_gmtoff / 60); }

TZoneSpan SpanAt(int64_t timeMs) {
  const struct tm local = Local(timeMs);
  return {timeMs, static_cast<int>(local.tm_gmtoff / 60), local.tm_zone ? local.tm_zone : ""};
}

// The first whole second in (lowMs, highMs] at which the offset is no longer that of lowMs.
int64_t ChangeBetween(int64_t lowMs, int64_t highMs) {
  // Bisects on whole seconds, so the offset at highMs must differ from that at lowMs: low keeps
  // the old offset and high a different one until they are one second apart.
  const int before = OffsetAt(lowMs);
  int64_t low = Seconds(lowMs), high = Seconds(highMs);
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (OffsetAt(middle * 1000) == before ? low : high) = middle;
  }
  return high * 1000;
}

std::string OffsetText(int minutes) {
  const int absolute = minutes < 0 ? -minutes : minutes;
  std::string text = minutes < 0 ? "-" : "+";
  for (int part : {absolute / 60, absolute % 60}) {
    // Text longer than the sign means the hours are already written: -330 becomes "-05:30".
    if (text.size() > 1) text += ":";
    text += static_cast<char>('0' + part / 10);
    text += static_cast<char>('0' + part % 10);
  }
  return text;
}

// The order matters: Floor compares units with >, and StepTime uses the value as an index.
enum class TUnit { Second, Minute, Hour, Day, Week, Month, Year };

struct TStep {
  TUnit Unit;
  int Count;
  // Serves only to choose a step; the marks themselves are placed by calendar fields.
  int64_t LengthMs;  // about
};

constexpr int64_t S = 1000, M = 60 * S, H = 60 * M, D = 24 * H;
constexpr TStep Steps[] = {
    {TUnit::Second, 1, S},       {TUnit::Second, 5, 5 * S},   {TUnit::Second, 10, 10 * S},
    {TUnit::Second, 15, 15 * S}, {TUnit::Second, 30, 30 * S}, {TUnit::Minute, 1, M},
    {TUnit::Minute, 2, 2 * M},   {TUnit::Minute, 5, 5 * M},   {TUnit::Minute, 10, 10 * M},
    {TUnit::Minute, 15, 15 * M}, {TUnit::Minute, 30, 30 * M}, {TUnit::Hour, 1, H},
    {TUnit::Hour, 2, 2 * H},     {TUnit::Hour, 3, 3 * H},     {TUnit::Hour, 6, 6 * H},
    {TUnit::Hour, 12, 12 * H},   {TUnit::Day, 1, D},          {TUnit::Day, 2, 2 * D},
    {TUnit::Week, 1, 7 * D},     {TUnit::Month, 1, 30 * D},   {TUnit::Month, 2, 61 * D},
    {TUnit::Month, 3, 91 * D},   {TUnit::Month, 6, 182 * D},  {TUnit::Year, 1, 365 * D}};

TStep StepFor(int64_t spanMs, int maxTicks) {
  for (const TStep& step : Steps) {
    // A span holds up to one mark more than the quotient, hence the strict comparison. For 24
    // hours and 10 ticks, 2 hours gives 12 and fails, 3 hours gives 8 and is taken.
    if (spanMs / step.LengthMs < maxTicks) return step;
  }
  // 100 years of 365 days with 10 ticks give 100 / 10 + 1 = 11 years a step.
  const int years = static_cast<int>(spanMs / (365 * D) / std::max(maxTicks, 1)) + 1;
  return {TUnit::Year, years, years * 365 * D};
}

// The local time at or before `local` that is a whole number of steps.
struct tm Floor(struct tm local, const TStep& step) {
  // Week is left out of the day reset: its case needs the actual day of the month to go back from.
  const bool bAbove[] = {step.Unit > TUnit::Second, step.Unit > TUnit::Minute,
                         step.Unit > TUnit::Hour, step.Unit > TUnit::Week,
                         step.Unit > TUnit::Month};
  if (bAbove[0]) local.tm_sec = 0;
  if (bAbove[1]) local.tm_min = 0;
  if (bAbove[2]) local.tm_hour = 0;
  if (bAbove[3]) local.tm_mday = 1;
  if (bAbove[4]) local.tm_mon = 0;
  switch (step.Unit) {
    case TUnit::Second:
      local.tm_sec -= local.tm_sec % step.Count;
      break;
    case TUnit::Minute:
      local.tm_min -= local.tm_min % step.Count;
      break;
    case TUnit::Hour:
      local.tm_hour -= local.tm_hour % step.Count;
      break;
    case TUnit::Day:
      // Days count from 1, so with a step of 2 the 16th goes back to the 15th.
      local.tm_mday -= (local.tm_mday - 1) % step.Count;
      break;
    case TUnit::Week:
      // tm_wday is 0 on Sunday, which goes back 6 days, and Monday none. The day may fall to 0 or
      // below; mktime carries that into the month before.
      local.tm_mday -= (local.tm_wday + 6) % 7;
      break;
    case TUnit::Month:
      local.tm_mon -= local.tm_mon % step.Count;
      break;
    case TUnit::Year:
      // tm_year counts from 1900; adding it aligns on calendar years, so 2026 with a step of 11
      // becomes 2024.
      local.tm_year -= (local.tm_year + 1900) % step.Count;
      break;
  }
  return local;
}

// The n-th step after `base`.
int64_t StepTime(struct tm base, const TStep& step, int n) {
  // Indexed by TUnit, with tm_mday twice because a week is added as 7 days. Adding to a field
  // rather than to milliseconds keeps a day's mark at local midnight when that day lasts 23 or 25
  // hours.
  int* const field[] = {&base.tm_sec,  &base.tm_min, &base.tm_hour, &base.tm_mday,
                        &base.tm_mday, &base.tm_mon, &base.tm_year};
  *field[static_cast<int>(step.Unit)] += n * step.Count * (step.Unit == TUnit::Week ? 7 : 1);
  return FromLocal(base);
}

std::string Label(int64_t timeMs, const TStep& step, const std::string& lastDate) {
  const std::string text = FormatLocalTime(timeMs);  // 2026-12-16T01:27:40+01:00
  const std::string date = text.substr(0, 10);
  switch (step.Unit) {
    case TUnit::Second:
    case TUnit::Minute:
    case TUnit::Hour: {
      const std::string time = text.substr(11, step.Unit == TUnit::Second ? 8 : 5);
      // lastDate is empty for the first mark, so that one carries its date.
      return date == lastDate ? time : date + " " + time;
    }
    case TUnit::Day:
    case TUnit::Week:
      return date;
    case TUnit::Month:
      return text.substr(0, 7);
    case TUnit::Year:
      return text.substr(0, 4);
  }
  return text;
}

}  // namespace

std::vector<TZoneSpan> ZoneSpans(int64_t fromMs, int64_t toMs) {
  std::vector<TZoneSpan> spans{SpanAt(fromMs)};
  // Hours, or for a span of centuries (stamps gone wrong) steps that keep it quick.
  const int64_t stepMs = std::max(H, (toMs - fromMs) / 200000);
  for (int64_t timeMs = fromMs; timeMs < toMs; timeMs += stepMs) {
    const int64_t nextMs = std::min(timeMs + stepMs, toMs);
    // Only the offset is compared: a new abbreviation with the same offset starts no span.
    if (OffsetAt(nextMs) != spans.back().OffsetMinutes)
      spans.push_back(SpanAt(ChangeBetween(timeMs, nextMs)));
  }
  return spans;
}

std::string ZoneText(const std::vector<TZoneSpan>& spans) {
  std::vector<std::string> names;
  for (const TZoneSpan& span : spans) {
    const std::string name = span.Name + " (" + OffsetText(span.OffsetMinutes) + ")";
    // A zone that returns is named once, at its first place: CET, CEST, CET gives two names.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::vector<TTick> AxisTicks(int64_t fromMs, int64_t toMs, int maxTicks) {
  const TStep step = StepFor(toMs - fromMs, maxTicks);
  const struct tm base = Floor(Local(fromMs), step);
  std::vector<TTick> ticks;
  std::string lastDate;
  // The bound ends the loop even when mktime fails and the times stop advancing past toMs.
  for (int n = 0; n <= 4 * maxTicks + 4; ++n) {
    const int64_t timeMs = StepTime(base, step, n);
    if (timeMs > toMs) break;
    // The base usually lies before fromMs and is dropped here, as is a local time skipped by the
    // zone that resolves to a mark already given.
    if (timeMs < fromMs || (!ticks.empty() && timeMs <= ticks.back().TimeMs)) continue;
    ticks.push_back({timeMs, Label(timeMs, step, lastDate)});
    lastDate = FormatLocalTime(timeMs).substr(0, 10);
  }
  return ticks;
}

TPeriods Periods(int64_t fromMs, int64_t toMs) {
  struct TUnitStep {
    TStep Step;
    const char* Unit;
  };
  constexpr TUnitStep Units[] = {{{TUnit::Hour, 1, H}, "hour"},
                                 {{TUnit::Day, 1, D}, "day"},
                                 {{TUnit::Week, 1, 7 * D}, "week"},
                                 {{TUnit::Month, 1, 30 * D}, "month"}};
  const int64_t spanMs = toMs - fromMs;
  const int years = static_cast<int>(spanMs / (365 * D) / MaxPeriods) + 1;
  TUnitStep unit{{TUnit::Year, years, years * 365 * D}, "year"};
  for (const TUnitStep& candidate : Units) {
    // Four years are 1461 days, too many for days, but 208 weeks, so weeks are taken. If no
    // candidate fits, the years set above stay.
    if (candidate.Step.Unit == TUnit::Hour ? spanMs <= HourlyUpToMs
                                           : spanMs / candidate.Step.LengthMs < MaxPeriods) {
      unit = candidate;
      break;
    }
  }
  const struct tm base = Floor(Local(fromMs), unit.Step);
  TPeriods periods{{fromMs}, unit.Unit};
  // A step that the zone skips gives no time of its own; a broken zone gives none.
  for (int n = 1; n <= 2 * MaxPeriods; ++n) {
    const int64_t timeMs = StepTime(base, unit.Step, n);
    if (timeMs >= toMs) break;
    if (timeMs > periods.Bounds.back()) periods.Bounds.push_back(timeMs);
  }
  // The loop stops short of toMs, so it is added just once; the first and last periods may be
  // partial.
  periods.Bounds.push_back(toMs);
  return periods;
}

}  // namespace history
