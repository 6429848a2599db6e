// The page's texts and drawing as the program writes them: a link's
// figures and state, the shade of a pixel column, the page of an empty
// record; and the local times it is laid out by: the zone, round marks
// along the axis, local days.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HtmlPage.h"
#include "PageTimes.h"
#include "TimeText.h"

namespace history {
namespace {

// These are all in milliseconds, the unit of each time passed to the code under test, so 10 *
// Minute is 600,000. Small values such as 0 or Hour are times just after the epoch.
constexpr int64_t Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;
constexpr int64_t Year2026 = 1767225600000;  // 2026-01-01T00:00:00Z

using S = TLinkState;

struct TChangeAt {
  int64_t TimeMs;
  S State;
};

// A link put together by hand: its changes, its outages (each Down to
// the next change) and the end of its record.
TLinkHistory MakeLink(const std::vector<TChangeAt>& changes, int64_t endMs,
                      int64_t unconfirmedFromMs = -1) {
  TLinkHistory link;
  link.Host = "gw";
  link.Target = "10.0.0.2";
  link.Sender = "10.0.0.1";
  // The default of -1 stands for a record confirmed to its end: such links get no "unconfirmed
  // since" in their state text.
  link.UnconfirmedFromMs = unconfirmedFromMs;
  for (size_t i = 0; i < changes.size(); ++i) {
    link.Changes.emplace_back(changes[i].TimeMs, changes[i].State);
    if (changes[i].State != S::Down) continue;
    // A Down that is the last change has no successor to end it, so its outage runs to endMs and
    // is marked open. Down at 50 min in a record of 60 min gives an outage of 10 min with bOpen
    // set.
    const bool bOpen = i + 1 == changes.size();
    link.Outages.push_back({.StartMs = changes[i].TimeMs,
                            .EndMs = bOpen ? endMs : changes[i + 1].TimeMs,
                            .bOpen = bOpen});
  }
  // Comes after the loop, so that the link is finished with its changes and outages already in
  // place.
  link.Finish(endMs);
  return link;
}

// TZ belongs to the whole process, so a test that sets it would shift the local times of the tests
// run after it. The fixture keeps the value from before each test and puts it back afterwards,
// also when the test fails or is skipped.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // An unset TZ is kept apart from an empty one, since the C library treats the two differently;
    // TearDown then unsets it again.
    FSaved = zone ? std::optional<std::string>(zone) : std::nullopt;
  }
  void TearDown() override {
    if (FSaved)
      setenv("TZ", FSaved->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the zone it last read, so the restored variable is read again here.
    tzset();
  }
  // Tells whether the zone can be relied on. The C library raises no error for a name it has no
  // data for, so the zone file is looked for; UTC needs none. TZ is already changed when this
  // returns false, which TearDown undoes.
  static bool Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    return zone == std::string("UTC") ||
           std::ifstream(std::string("/usr/share/zoneinfo/") + zone).good();
  }

 private:
  std::optional<std::string> FSaved;
};

TEST(LinkFigures, TextsOfEachKindOfLink) {
  // Down for 1 + 3 = 4 of 60 minutes: 56 / 60 is 93.333 %. Over two outages, the mean repair is 4
  // / 2 = 2 min and the mean time between failures 56 / 2 = 28 min.
  const TLinkHistory flapping = MakeLink({{0, S::Up},
                                          {10 * Minute, S::Down},
                                          {11 * Minute, S::Up},
                                          {40 * Minute, S::Down},
                                          {43 * Minute, S::Up}},
                                         Hour);
  // With no monitored time there is nothing to divide by, so the availability is n/a, not 0 % or
  // 100 %.
  const TLinkHistory unknown = MakeLink({{0, S::NotMonitored}}, Hour);
  // The open outage counts up to the window's end: 10 of 60 minutes down leaves 83.333 %, and it
  // enters the MTTR as a full outage.
  const TLinkHistory stillDown = MakeLink({{0, S::Up}, {50 * Minute, S::Down}}, Hour);
  // The unconfirmed stretch from 20 min on changes the state text only; the availability stays at
  // 100 %.
  const TLinkHistory quiet = MakeLink({{0, S::Up}}, Hour, 20 * Minute);
  struct TCase {
    const TLinkHistory* Link;
    TLinkFigures Expected;
  } cases[] = {
      {&flapping,
       {"93.333 %", "2 outages", "down 04m00s", "longest 03m00s", "not monitored 0s", "MTTR 02m00s",
        "MTBF 28m00s", "Up since " + FormatLocalTime(43 * Minute)}},
      {&unknown,
       {"n/a", "0 outages", "down 0s", "longest –", "not monitored 01h00m00s", "MTTR –", "MTBF –",
        "Not monitored since " + FormatLocalTime(0)}},
      {&stillDown,
       {"83.333 %", "1 outage", "down 10m00s", "longest 10m00s", "not monitored 0s", "MTTR 10m00s",
        "MTBF 50m00s", "Down since " + FormatLocalTime(50 * Minute)}},
      {&quiet,
       {"100.000 %", "0 outages", "down 0s", "longest –", "not monitored 0s", "MTTR –", "MTBF –",
        "Up since " + FormatLocalTime(0) + ", unconfirmed since " + FormatLocalTime(20 * Minute)}},
  };
  for (const TCase& c : cases) {
    const TLinkFigures figures = FiguresOf(*c.Link, Summarise(*c.Link, 0, Hour), Hour);
    // Both sides become lists in the same order, so that a failure prints the texts themselves.
    // The expected times go through FormatLocalTime because this test runs in whatever zone the
    // machine has.
    const std::vector<std::string> got = {
        figures.Availability,    figures.Outages,      figures.Down,
        figures.Longest,         figures.NotMonitored, figures.Repair,
        figures.BetweenFailures, figures.State};
    const std::vector<std::string> expected = {
        c.Expected.Availability,    c.Expected.Outages,      c.Expected.Down,
        c.Expected.Longest,         c.Expected.NotMonitored, c.Expected.Repair,
        c.Expected.BetweenFailures, c.Expected.State};
    EXPECT_EQ(got, expected) << c.Expected.State;
  }
}

TEST(LinkFigures, StateAtTheEndOfTheWindow) {
  const TLinkHistory link = MakeLink({{Minute, S::Up}, {30 * Minute, S::Down}}, Hour, 40 * Minute);
  // Time 0 lies before the first change at one minute, so there is no state to name yet.
  EXPECT_EQ(StateText(link, 0), "No record");
  // A window ending at 20 min knows neither the Down at 30 min nor the unconfirmed stretch from 40
  // min, though the link holds both.
  EXPECT_EQ(StateText(link, 20 * Minute), "Up since " + FormatLocalTime(Minute));
  EXPECT_EQ(StateText(link, Hour), "Down since " + FormatLocalTime(30 * Minute) +
                                       ", unconfirmed since " + FormatLocalTime(40 * Minute));
}

std::string PageOf(const std::vector<const TLinkHistory*>& links, int64_t fromMs, int64_t toMs) {
  std::ostringstream out;
  WriteHtmlPage(out, links, TSelection{}, fromMs, toMs);
  return out.str();
}

// The d attribute of the first path of a class, "" without one.
std::string PathOf(const std::string& page, const std::string& kind) {
  // The match needs d to follow class directly, so a change in the order of the attributes makes
  // this return "".
  const std::string start = "<path class=\"" + kind + "\" d=\"";
  const size_t at = page.find(start);
  if (at == std::string::npos) return "";
  return page.substr(at + start.size(), page.find('"', at + start.size()) - at - start.size());
}

// On an axis of 1,000 s a pixel is a second: the share of pixel 500 down
// sets how deep its bar is, never less than the minimum.
TEST(PageShade, DepthOfAPixelsDownTime) {
  struct TCase {
    // The outage ends at 501 s sharp, so up to 1,000 ms of it falls wholly within pixel 500.
    int64_t DownMs;
    // The outline runs along the top to 500, drops to the bar's depth, crosses one pixel and
    // returns. A row is 18 high: 250 ms gives 4.5, drawn as 5, and 100 ms gives 1.8, raised to the
    // minimum of 3.
    std::string Expected;
  } cases[] = {
      {1, "M0 0H500V3H501V0Z"},   {100, "M0 0H500V3H501V0Z"},   {250, "M0 0H500V5H501V0Z"},
      {500, "M0 0H500V9H501V0Z"}, {1000, "M0 0H500V18H501V0Z"},
  };
  for (const TCase& c : cases) {
    const TLinkHistory link = MakeLink(
        {{0, S::Up}, {501 * Second - c.DownMs, S::Down}, {501 * Second, S::Up}}, 1000 * Second);
    const std::string page = PageOf({&link}, 0, 1000 * Second);
    EXPECT_EQ(PathOf(page, "d"), c.Expected) << c.DownMs;
    // The u path stays one rectangle over the full row however long the outage is; only the d path
    // changes.
    EXPECT_EQ(PathOf(page, "u"), "M0 0h1000v18h-1000z") << c.DownMs;
  }
}

TEST(PageShade, DownAboveNotMonitoredInOneColumn) {
  // Pixel 500 holds 200 ms not monitored and 400 ms down. Down takes 0.4 * 18 = 7.2, drawn as 7;
  // both together take 0.6 * 18 = 10.8, so the m bar reaches 11.
  const TLinkHistory link = MakeLink({{0, S::Up},
                                      {500 * Second + 400, S::NotMonitored},
                                      {500 * Second + 600, S::Down},
                                      {501 * Second, S::Up}},
                                     1000 * Second);
  const std::string page = PageOf({&link}, 0, 1000 * Second);
  EXPECT_EQ(PathOf(page, "d"), "M0 0H500V7H501V0Z");
  EXPECT_EQ(PathOf(page, "m"), "M0 0H500V11H501V0Z");  // 4 steps below the 7 of down
}

TEST(PageShade, LinksWithoutMonitoredTimeLast) {
  const TLinkHistory unknown = MakeLink({{0, S::NotMonitored}}, Hour);
  TLinkHistory down = MakeLink({{0, S::Up}, {30 * Minute, S::Down}}, Hour);
  // The names run against the expected order: zz, down for half the hour, must come before aa, and
  // gw, passed first, must come last. Neither the name nor the order of the list can produce that.
  down.Host = "zz";
  TLinkHistory up = MakeLink({{0, S::Up}}, Hour);
  up.Host = "aa";
  const std::string page = PageOf({&unknown, &up, &down}, 0, Hour);
  const size_t first = page.find("data-link=\"zz "), second = page.find("data-link=\"aa "),
               last = page.find("data-link=\"gw ");
  EXPECT_LT(first, second);
  EXPECT_LT(second, last);
  // A missing gw would give npos, which is greater than any position and would pass the comparison
  // above.
  EXPECT_NE(last, std::string::npos);
  EXPECT_NE(page.find("<span class=\"a\">n/a</span>"), std::string::npos);
  EXPECT_NE(page.find("sender 10.0.0.1"), std::string::npos);
}

// An empty list over a window of zero length must still give a complete page, closed properly and
// without a script.
TEST(PageShade, EmptyRecordSaysSo) {
  const std::string page = PageOf({}, 0, 0);
  EXPECT_NE(page.find("Nothing was read"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST_F(ZoneTest, TicksAtRoundLocalTimes) {
  ASSERT_TRUE(Use("UTC"));
  struct TCase {
    int64_t FromMs, ToMs;
    // A label carries the date on the first mark and where a new day begins, otherwise the time
    // alone. Marks of days and weeks show dates, the weekly ones falling on Mondays (2026-01-05),
    // and marks of months show year and month.
    std::vector<std::string> Labels;
  } cases[] = {
      {Year2026 + 7 * Minute,
       Year2026 + 97 * Minute,
       {"2026-01-01 00:15", "00:30", "00:45", "01:00", "01:15", "01:30"}},
      {Year2026 + 20 * Hour,
       Year2026 + 43 * Hour,
       {"2026-01-01 21:00", "2026-01-02 00:00", "03:00", "06:00", "09:00", "12:00", "15:00",
        "18:00"}},
      {Year2026,
       Year2026 + 10 * Day,
       {"2026-01-01", "2026-01-03", "2026-01-05", "2026-01-07", "2026-01-09", "2026-01-11"}},
      {Year2026,
       Year2026 + 40 * Day,
       {"2026-01-05", "2026-01-12", "2026-01-19", "2026-01-26", "2026-02-02", "2026-02-09"}},
      {Year2026 + Minute,
       Year2026 + 365 * Day,
       {"2026-03", "2026-05", "2026-07", "2026-09", "2026-11", "2027-01"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> labels;
    // No case gets more marks than the 8 asked for. Over 00:07 to 01:37, steps of 10 minutes would
    // give 9, steps of 15 give 6; the 23 hours in steps of three give exactly 8.
    for (const TTick& tick : AxisTicks(c.FromMs, c.ToMs, 8)) {
      labels.push_back(tick.Label);
      // Both ends belong to the axis: the ten-day case has marks on its first and its last
      // instant.
      EXPECT_GE(tick.TimeMs, c.FromMs);
      EXPECT_LE(tick.TimeMs, c.ToMs);
    }
    EXPECT_EQ(labels, c.Labels) << c.Labels.front();
  }
}

TEST_F(ZoneTest, ZoneNamedWithItsChanges) {
  ASSERT_TRUE(Use("UTC"));
  EXPECT_EQ(ZoneText(ZoneSpans(Year2026, Year2026 + 365 * Day)), "UTC (+00:00)");
  if (!Use("Europe/Berlin")) GTEST_SKIP() << "no time zone data";
  const std::vector<TZoneSpan> spans = ZoneSpans(Year2026, Year2026 + 365 * Day);
  // An assertion that stops the test, as the lines below index the spans. The year splits into
  // winter, summer and winter time.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[1].FromMs, 1774746000000);  // 2026-03-29T01:00:00Z
  EXPECT_EQ(spans[1].OffsetMinutes, 120);
  EXPECT_EQ(spans[2].FromMs, 1792890000000);  // 2026-10-25T01:00:00Z
  // The two winter spans share name and offset, so CET is named once.
  EXPECT_EQ(ZoneText(spans), "CET (+01:00) and CEST (+02:00)");
}

TEST_F(ZoneTest, PeriodsAreLocalDaysOrHours) {
  if (!Use("Europe/Berlin")) GTEST_SKIP() << "no time zone data";
  const int64_t from = 1774652400000;  // 2026-03-28T00:00:00+01:00
  // The span ends four times 24 hours after local midnight, which is 01:00 by then, since the
  // clocks went forward on the way.
  const TPeriods days = Periods(from + Hour, from + 4 * Day);
  EXPECT_STREQ(days.Unit, "day");
  // From 01:00 to midnight; the day the clocks go forward; two whole days;
  // the first hour of the next, summer time.
  EXPECT_EQ(days.Bounds,
            (std::vector<int64_t>{from + Hour, from + Day, from + 2 * Day - Hour,
                                  from + 3 * Day - Hour, from + 4 * Day - Hour, from + 4 * Day}));
  // Bounds hold the start, each round hour and the end, so the first period here is only half an
  // hour long.
  const TPeriods hours = Periods(from + 30 * Minute, from + 3 * Hour);
  EXPECT_STREQ(hours.Unit, "hour");
  EXPECT_EQ(hours.Bounds, (std::vector<int64_t>{from + 30 * Minute, from + Hour, from + 2 * Hour,
                                                from + 3 * Hour}));
}

// A stamp gone wrong stretches the axis over centuries: the periods grow
// so that the page stays small.
TEST_F(ZoneTest, LongSpansCountByLongerPeriods) {
  ASSERT_TRUE(Use("UTC"));
  struct TCase {
    int64_t Span;
    const char* Unit;
  } cases[] = {{365 * Day, "day"},
               {5 * 365 * Day, "week"},
               {40 * 365 * Day, "month"},
               {8000LL * 365 * Day, "year"}};
  for (const TCase& c : cases) {
    const TPeriods periods = Periods(0, c.Span);
    EXPECT_STREQ(periods.Unit, c.Unit);
    // Both ends of the span are bounds too, hence the allowance of two above MaxPeriods.
    EXPECT_LE(periods.Bounds.size(), static_cast<size_t>(MaxPeriods) + 2) << c.Unit;
    EXPECT_GE(periods.Bounds.size(), 2u);
  }
}

}  // namespace
}  // namespace history
