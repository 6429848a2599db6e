/*
 * Writes the links' histories as one self-contained HTML page: a row per link with a timeline, a
 * strip of availabilities and its figures, then lists of its longest periods. WriteHtmlPage sets
 * up one TAxis for the page, ranks the links, and has the parts written in the order of the page.
 * Each timeline is worked out twice from the same changes and outages: Shades gives the areas that
 * are drawn, while Pixels and Runs give the data for the hover text. Times go into the data
 * attributes in base 36, counted from the axis's start, and PageScript adds them up again, so
 * their form cannot change on one side alone.
 */
#include "HtmlPage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "PageTimes.h"
#include "TimeText.h"

namespace history {
namespace {

// What a pixel holds for the hover text, the stronger winning.
enum TMark : uint8_t { MarkNone, MarkUp, MarkNotMonitored, MarkDown };

// The span of time shared by the timelines, strips and scale. ToMs must lie after FromMs, as Pixel
// divides by their difference; WriteHtmlPage sees to that.
struct TAxis {
  int64_t FromMs, ToMs;
  // Not limited to the axis: FromMs gives 0, ToMs gives AxisWidth, which is one past the last
  // column, and times outside give values beyond these. Callers clamp where they need a column.
  double Pixel(int64_t timeMs) const {
    return static_cast<double>(timeMs - FromMs) * AxisWidth / static_cast<double>(ToMs - FromMs);
  }
};

// Makes a text fit for an element's content or an attribute in double quotes. Apostrophes pass
// unchanged, so an attribute that holds such a text must keep its double quotes.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string EscapedName(const TLinkHistory& link) { return Escaped(LinkName(link)); }

// Whatever is neither up nor down counts as not monitored.
TMark MarkOf(TLinkState state) {
  return state == TLinkState::Up ? MarkUp : state == TLinkState::Down ? MarkDown : MarkNotMonitored;
}

// The first and last pixel that a period covers, none when it lies outside the axis.
std::optional<std::pair<int, int>> PixelSpan(const TAxis& axis, int64_t fromMs, int64_t toMs) {
  fromMs = std::max(fromMs, axis.FromMs);
  toMs = std::min(toMs, axis.ToMs);
  // A period without length passes this test and still gets a pixel, and so does one that just
  // touches an end of the axis.
  if (toMs < fromMs) return std::nullopt;
  // Rounds down to the column that holds the start. A period that starts at the very end of the
  // axis would give AxisWidth and is brought back to the last column.
  const int first = std::clamp(static_cast<int>(std::floor(axis.Pixel(fromMs))), 0, AxisWidth - 1);
  // The end is exclusive: from pixel 10.2 to 12.0 the columns are 10 and 11, as ceil(12.0) - 1 =
  // 11. For a period from 10.0 to 10.0 this would give 9, before its start, and the lower limit of
  // first makes it 10.
  const int last =
      std::clamp(static_cast<int>(std::ceil(axis.Pixel(toMs))) - 1, first, AxisWidth - 1);
  return std::make_pair(first, last);
}

// The time at the left edge of a column; x = AxisWidth gives the end of the axis. Cut to whole
// milliseconds, so on an axis with fewer milliseconds than columns neighbouring edges can be
// equal.
int64_t PixelTime(const TAxis& axis, int x) {
  return axis.FromMs +
         static_cast<int64_t>(static_cast<double>(x) * (axis.ToMs - axis.FromMs) / AxisWidth);
}

// A state lasts until the next change, and the last one until endMs, the end of the record.
int64_t SegmentEnd(const TLinkHistory& link, size_t i, int64_t endMs) {
  return i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : endMs;
}

// ---- The time in each state per period (a pixel, a day).

struct TTimes {
  int64_t UpMs = 0, DownMs = 0, NotMonitoredMs = 0;
  bool bOutage = false;  // an outage touches it, however short
  // Less than the period's length where the link's record starts or ends within it; 0 where it has
  // none there.
  int64_t Covered() const { return UpMs + DownMs + NotMonitoredMs; }
};

// The link's time in each state within each period [bounds[i], bounds[i + 1]).
std::vector<TTimes> TimesIn(const TLinkHistory& link, const std::vector<int64_t>& bounds,
                            int64_t endMs) {
  // n + 1 ascending bounds make n periods. There must be at least one bound, as the size is
  // unsigned.
  std::vector<TTimes> times(bounds.size() - 1);
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    const int64_t fromMs = link.Changes[i].TimeMs, toMs = SegmentEnd(link, i, endMs);
    // Finds the first bound after the segment's start; the period before it is the one that holds
    // the start. The search keeps a long record from being compared with every period.
    size_t at = static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), fromMs) -
                                    bounds.begin());
    // With the bounds 0, 10, 20, 30 and a segment from 12 to 25, the search gives index 2 and the
    // loop starts at period 1: it adds 20 - 12 = 8 there and 25 - 20 = 5 to period 2, then ends.
    // Index 0 means that the segment starts before the first bound, and the loop starts with the
    // first period.
    for (at = at == 0 ? 0 : at - 1; at < times.size() && bounds[at] < toMs; ++at) {
      const int64_t part = std::min(toMs, bounds[at + 1]) - std::max(fromMs, bounds[at]);
      // Nothing to add for a segment without length or for a period whose two bounds are equal.
      if (part <= 0) continue;
      TTimes& period = times[at];
      const TLinkState state = link.Changes[i].State;
      (state == TLinkState::Up     ? period.UpMs
       : state == TLinkState::Down ? period.DownMs
                                   : period.NotMonitoredMs) += part;
    }
  }
  return times;
}

// AxisWidth + 1 edges, so that TimesIn returns one entry for each column and Shades can index it
// by x.
std::vector<int64_t> PixelBounds(const TAxis& axis) {
  std::vector<int64_t> bounds;
  for (int x = 0; x <= AxisWidth; ++x) bounds.push_back(PixelTime(axis, x));
  return bounds;
}

// ---- The shade of each pixel column.

struct TShade {
  // Both are depths from the top edge, so Stack includes Down. It is 0 when the column has no time
  // not monitored.
  int Down = 0, Stack = 0;  // bar depths from the top: down, down and not monitored
  bool bCovered = false;
};

// A share of the column in steps, at least ShadeMinimum of them when there is any.
int Steps(int64_t partMs, int64_t coveredMs, int room) {
  // coveredMs must not be 0; Shades passes at least 1.
  if (partMs <= 0 || room <= 0) return 0;
  const auto steps = std::lround(static_cast<double>(ShadeHeight) * partMs / coveredMs);
  // One millisecond down in an hour rounds to 0 steps and is raised to the minimum, so that it can
  // be seen. The lower limit is never above room, as std::clamp needs its limits in order.
  return std::clamp(static_cast<int>(steps), std::min(ShadeMinimum, room), room);
}

std::vector<TShade> Shades(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TTimes> times = TimesIn(link, PixelBounds(axis), endMs);
  // TimesIn adds up lengths, so an outage of no length leaves no trace in it. Marking the columns
  // from the outages themselves keeps it visible.
  for (const TOutage& outage : link.Outages) {
    const auto span = PixelSpan(axis, outage.StartMs, outage.EndMs);
    if (!span) continue;
    for (int x = span->first; x <= span->second; ++x) times[x].bOutage = true;
  }
  std::vector<TShade> shades(AxisWidth);
  for (int x = 0; x < AxisWidth; ++x) {
    const TTimes& t = times[x];
    // A column without any time of the link would divide by 0.
    const int64_t covered = std::max<int64_t>(t.Covered(), 1);
    TShade& shade = shades[x];
    // An outage alone makes the column covered, so that its red mark stands on a drawn column.
    shade.bCovered = t.Covered() > 0 || t.bOutage;
    // A touched column gets at least the minimum depth even when its own time down is 0.
    shade.Down = t.bOutage ? std::max(ShadeMinimum, Steps(t.DownMs, covered, ShadeHeight))
                           : Steps(t.DownMs, covered, ShadeHeight);
    // Drawn below down, and under it where there is none of its own.
    const int notMonitored = Steps(t.NotMonitoredMs, covered, ShadeHeight - shade.Down);
    shade.Stack = notMonitored > 0 ? shade.Down + notMonitored : 0;
  }
  return shades;
}

// An area from the top as deep as each column's level: "M0 0H12V3H20V0...Z".
std::string StepArea(const std::vector<TShade>& shades, int TShade::*level) {
  std::string path = "M0 0";
  int current = 0;
  // Runs one step past the last column with depth 0, which brings the outline back to the top edge
  // before it is closed.
  for (int x = 0; x <= AxisWidth; ++x) {
    const int depth = x < AxisWidth ? shades[x].*level : 0;
    // Just changes of depth are written: the depths 0, 3, 3, 0 give "M0 0H1V3H3V0Z".
    if (depth == current) continue;
    path += "H" + std::to_string(x) + "V" + std::to_string(depth);
    current = depth;
  }
  // Nothing was added to the 4 characters of "M0 0", so no column has any depth; the empty path
  // makes WriteArea leave the element out.
  return path.size() > 4 ? path + "Z" : "";
}

// The columns that hold any of the link's time, as rectangles.
std::string CoveredArea(const std::vector<TShade>& shades) {
  // Neighbouring covered columns become one rectangle: columns 5 to 9 start with "M5 0h5". Gaps
  // stay empty and show where the link has no record.
  std::string path;
  for (int x = 0; x < AxisWidth;) {
    int end = x;
    while (end < AxisWidth && shades[end].bCovered == shades[x].bCovered) ++end;
    if (shades[x].bCovered)
      path += "M" + std::to_string(x) + " 0h" + std::to_string(end - x) + "v" +
              std::to_string(ShadeHeight) + "h-" + std::to_string(end - x) + "z";
    x = end;
  }
  return path;
}

void WriteArea(std::ostream& out, const char* kind, const std::string& path) {
  if (!path.empty()) out << "<path class=\"" << kind << "\" d=\"" << path << "\"/>";
}

// ---- The runs under the pointer, for the hover text.

void Paint(std::vector<uint8_t>& pixels, const TAxis& axis, int64_t fromMs, int64_t toMs,
           TMark mark) {
  const auto span = PixelSpan(axis, fromMs, toMs);
  if (!span) return;
  // The larger mark wins whatever the order of painting, so a column with both time up and an
  // outage ends as down. This rests on the order of the values in TMark.
  for (int x = span->first; x <= span->second; ++x) pixels[x] = std::max<uint8_t>(pixels[x], mark);
}

std::vector<uint8_t> Pixels(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  // Columns that no state or outage reaches keep MarkNone and get no run.
  std::vector<uint8_t> pixels(AxisWidth, MarkNone);
  for (size_t i = 0; i < link.Changes.size(); ++i)
    Paint(pixels, axis, link.Changes[i].TimeMs, SegmentEnd(link, i, endMs),
          MarkOf(link.Changes[i].State));
  // Painted from the outages as well as from the states, to match the columns that Shades marks
  // red.
  for (const TOutage& outage : link.Outages)
    Paint(pixels, axis, outage.StartMs, outage.EndMs, MarkDown);
  return pixels;
}

// Outage points into the link's own list, so the link must stay unchanged while its periods are in
// use.
struct TPeriod {
  int64_t FromMs, ToMs;
  const TOutage* Outage;  // null for a time not monitored
};

std::vector<TPeriod> OutagesIn(const TLinkHistory& link, const TAxis& axis) {
  std::vector<TPeriod> periods;
  for (const TOutage& outage : link.Outages) {
    // Outages that reach into the axis keep their full start and end, so the texts give their real
    // times and not those of the window. Both comparisons include the ends, as PixelSpan does.
    if (outage.EndMs >= axis.FromMs && outage.StartMs <= axis.ToMs)
      periods.push_back({outage.StartMs, outage.EndMs, &outage});
  }
  return periods;
}

std::vector<TPeriod> NotMonitoredIn(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TPeriod> periods;
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    // Unlike an outage, a time not monitored is cut to the axis.
    const int64_t fromMs = std::max(link.Changes[i].TimeMs, axis.FromMs);
    const int64_t toMs = std::min(SegmentEnd(link, i, endMs), axis.ToMs);
    if (toMs >= fromMs && link.Changes[i].State == TLinkState::NotMonitored)
      periods.push_back({fromMs, toMs, nullptr});
  }
  return periods;
}

// A run of equal pixels, and the periods of its kind that show in it.
struct TRun {
  // Runs sets the first three; the rest are filled by Add. A Count of 0 tells HoverData to use the
  // run's pixels for its times.
  int X, Width;
  TMark Mark;
  int Count = 0;
  int64_t FromMs = 0, ToMs = 0, TotalMs = 0;

  // Widens the run's span and sums the lengths apart from it: the periods 0 to 10 and 30 to 50
  // give the span 0 to 50 and a total of 30. Their order does not matter.
  void Add(const TPeriod& period) {
    FromMs = Count == 0 ? period.FromMs : std::min(FromMs, period.FromMs);
    ToMs = Count == 0 ? period.ToMs : std::max(ToMs, period.ToMs);
    TotalMs += period.ToMs - period.FromMs;
    ++Count;
  }
};

// Joins equal neighbours as far as they go, so two outages in adjoining columns share a run and
// are told together.
std::vector<TRun> Runs(const std::vector<uint8_t>& pixels) {
  std::vector<TRun> runs;
  for (int x = 0; x < AxisWidth;) {
    int end = x;
    while (end < AxisWidth && pixels[end] == pixels[x]) ++end;
    if (pixels[x] != MarkNone) runs.push_back({x, end - x, static_cast<TMark>(pixels[x])});
    x = end;
  }
  return runs;
}

// For each pixel, the index of the run of the given mark that holds it, or -1.
std::vector<int> RunAt(const std::vector<TRun>& runs, TMark mark) {
  // Turns the runs into a table by column, so that AddPeriods finds a run without a search for
  // each pixel.
  std::vector<int> runAt(AxisWidth, -1);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].Mark != mark) continue;
    for (int x = runs[i].X; x < runs[i].X + runs[i].Width; ++x) runAt[x] = static_cast<int>(i);
  }
  return runAt;
}

// Adds each period to every run of its mark in which it shows: an outage to
// the one run it lies in, a time not monitored to each piece that the
// outages beside it leave.
void AddPeriods(std::vector<TRun>& runs, const std::vector<TPeriod>& periods, const TAxis& axis,
                TMark mark) {
  const std::vector<int> runAt = RunAt(runs, mark);
  for (const TPeriod& period : periods) {
    const auto span = PixelSpan(axis, period.FromMs, period.ToMs);
    if (!span) continue;
    // last is the run of the column just left, so a period is added once on entering a run and not
    // once per column. As a run is a single stretch of columns, it cannot be entered twice.
    for (int x = span->first, last = -1; x <= span->second; last = runAt[x++]) {
      // -1 stands for a column of another mark, such as an outage in the middle of a time not
      // monitored.
      if (runAt[x] >= 0 && runAt[x] != last) runs[runAt[x]].Add(period);
    }
  }
}

// Shorter than decimal, and read back by parseInt(v, 36) in the script: 1000 is 27 * 36 + 28 and
// gives "rs". Negative values do occur, for an outage that began before the axis.
std::string Base36(int64_t value) {
  if (value < 0) return "-" + Base36(-value);
  std::string digits;
  // A do loop, so that 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value > 0);
  return digits;
}

// A run for the hover text: "x,width,from,length[,count,total]"; a run
// without periods of its own covers its pixels.
std::string HoverData(const TRun& run, const TAxis& axis) {
  const int64_t fromMs = run.Count > 0 ? run.FromMs : PixelTime(axis, run.X);
  const int64_t toMs = run.Count > 0 ? run.ToMs : PixelTime(axis, run.X + run.Width);
  // A run at column 40, 3 wide, with one outage that starts 1000 ms after the axis and lasts 36000
  // ms gives "40,3,rs,rs0". The first two numbers are decimal, the others base 36.
  std::string data = std::to_string(run.X) + "," + std::to_string(run.Width) + "," +
                     Base36(fromMs - axis.FromMs) + "," + Base36(toMs - fromMs);
  // Left out for a single period, which the script then takes as a count of 1; that keeps the page
  // small.
  if (run.Count > 1) data += "," + Base36(run.Count) + "," + Base36(run.TotalMs);
  return data;
}

// Runs are separated by spaces and their fields by commas, as the script splits them.
std::string RunData(const std::vector<TRun>& runs, const TAxis& axis, TMark mark) {
  std::string data;
  for (const TRun& run : runs) {
    if (run.Mark == mark) data += (data.empty() ? "" : " ") + HoverData(run, axis);
  }
  return data;
}

// The part of the axis that the link's record covers, as start and length. The script gives a text
// for "Up" just within it; an empty value, for a link without changes, gives none.
std::string CoveredData(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  if (link.Changes.empty()) return "";
  const int64_t fromMs = std::max(link.Changes.front().TimeMs, axis.FromMs);
  const int64_t toMs = std::min(endMs, axis.ToMs);
  // A link whose record starts after the axis ends would have a negative length; it becomes 0.
  return Base36(fromMs - axis.FromMs) + "," + Base36(std::max<int64_t>(toMs - fromMs, 0));
}

void WriteBar(std::ostream& out, const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  // The runs must be complete before the periods are added, as AddPeriods looks them up by column.
  std::vector<TRun> runs = Runs(Pixels(link, axis, endMs));
  AddPeriods(runs, OutagesIn(link, axis), axis, MarkDown);
  AddPeriods(runs, NotMonitoredIn(link, axis, endMs), axis, MarkNotMonitored);
  const std::vector<TShade> shades = Shades(link, axis, endMs);
  out << "<svg class=\"t\" width=\"" << AxisWidth << "\" height=\"" << ShadeHeight << "\" data-d=\""
      << RunData(runs, axis, MarkDown) << "\" data-m=\"" << RunData(runs, axis, MarkNotMonitored)
      << "\" data-c=\"" << CoveredData(link, axis, endMs) << "\">";
  // Blue goes over every covered column, grey over it and red last. Grey reaches from the top edge
  // down, so red has to be drawn after it to cover its upper part, and what neither covers stays
  // blue as time up.
  WriteArea(out, "u", CoveredArea(shades));
  WriteArea(out, "m", StepArea(shades, &TShade::Stack));
  WriteArea(out, "d", StepArea(shades, &TShade::Down));
  out << "</svg>";
}

// ---- The availability per period (local days or hours).

// Per cent not available, in thousandths; -1 without monitored time.
int64_t LossOf(const TTimes& times) {
  // Time not monitored is left out of the share altogether.
  const int64_t monitoredMs = times.UpMs + times.DownMs;
  if (monitoredMs == 0) return -1;
  if (times.DownMs == 0) return 0;
  // Down for 86.4 s of a monitored day is 0.1 %, which gives 100. The lower limit of 1 keeps a
  // very short outage from being shown as 100 %, which 0 is reserved for.
  return std::max<int64_t>(1, std::llround(100000.0 * times.DownMs / monitoredMs));
}

// The colour class of a period: from 99.9 %, from 99, from 95, below; 0
// for 100 %, the strip's ground; 5 without monitored time.
int LossClass(int64_t loss) {
  // The highest loss of each class, in thousandths of a per cent, the limit itself included: 100,
  // which is 99.9 % available, is still class 1, and 101 is class 2. Above 5000 the loop ends at
  // class 4.
  constexpr int64_t Limits[] = {0, 100, 1000, 5000};
  if (loss < 0) return 5;
  int level = 0;
  while (level < 4 && loss > Limits[level]) ++level;
  return level;
}

// Indexed by the class from LossClass. The order, LossClasses and the styles p0 to p5 in WriteHead
// have to agree.
constexpr const char* LossLabels[] = {"100 %",     "from 99.9 %", "from 99 %",
                                      "from 95 %", "below 95 %",  "not monitored"};
constexpr int LossClasses = 6;

// No loss is the empty text, so a long faultless record costs little more than its commas. The
// script reads empty as 100 % and "-" as not monitored.
std::string LossCode(int64_t loss) { return loss < 0 ? "-" : loss == 0 ? "" : Base36(loss); }

// A strip of the link's periods in the colours of their availability, on
// a ground of 100 %; each period's figure in data-a for the hover text.
void WriteStrip(std::ostream& out, const TLinkHistory& link, const TAxis& axis,
                const std::vector<int64_t>& bounds, int64_t endMs) {
  const std::vector<TTimes> times = TimesIn(link, bounds, endMs);
  std::string data, paths[LossClasses];
  std::vector<int> levels;
  for (size_t i = 0; i < times.size(); ++i) {
    const int64_t loss = LossOf(times[i]);
    // One entry for each period, the empty ones too: the script finds a figure by its position,
    // which must match the starts in data-b.
    data += (i == 0 ? "" : ",") + LossCode(loss);
    levels.push_back(LossClass(loss));
  }
  for (size_t i = 0; i < levels.size();) {
    // Periods of one class side by side become one stroke, which keeps the page small when little
    // changes.
    size_t end = i + 1;
    while (end < levels.size() && levels[end] == levels[i]) ++end;
    // An edge is rounded the same way for the piece that ends there and the one that starts there,
    // so the pieces meet without a gap. bounds has one entry more than levels, so bounds[end]
    // exists for the last piece too.
    const auto x = std::lround(axis.Pixel(bounds[i])), to = std::lround(axis.Pixel(bounds[end]));
    // Class 0 is the ground already drawn, and a piece that rounds to no width is left out. The
    // line runs at height 4, the middle of the strip, and the style's stroke width of 8 fills it.
    if (levels[i] > 0 && to > x)
      paths[levels[i]] += "M" + std::to_string(x) + " 4h" + std::to_string(to - x);
    i = end;
  }
  out << "<svg class=\"p\" width=\"" << AxisWidth << "\" height=\"8\" data-a=\"" << data
      << "\"><rect class=\"p0\" width=\"" << AxisWidth << "\" height=\"8\"/>";
  for (int level = 1; level < LossClasses; ++level) {
    if (!paths[level].empty())
      out << "<path class=\"p" << level << "\" d=\"" << paths[level] << "\"/>";
  }
  out << "</svg>";
}

}  // namespace

// ---- The figures.

std::string StateText(const TLinkHistory& link, int64_t atMs) {
  // Finds the first change after atMs; the one before it is the state at that time. The changes
  // must be in order of time.
  auto last = std::upper_bound(
      link.Changes.begin(), link.Changes.end(), atMs,
      [](int64_t timeMs, const TChange& change) { return timeMs < change.TimeMs; });
  // atMs lies before the first change, or there is none, so there is no element before last to
  // read.
  if (last == link.Changes.begin()) return "No record";
  const TChange& change = *(last - 1);
  // Indexed by the state's number, so the words must stay in the order of TLinkState's values.
  const char* const Words[] = {"Not monitored since ", "Up since ", "Down since "};
  std::string text = Words[static_cast<int>(change.State)] + FormatLocalTime(change.TimeMs);
  // A negative UnconfirmedFromMs means that nothing is unconfirmed. The note is added if it
  // applies at atMs already, and not to a time without monitoring.
  if (change.State != TLinkState::NotMonitored && link.UnconfirmedFromMs >= 0 &&
      link.UnconfirmedFromMs <= atMs)
    text += ", unconfirmed since " + FormatLocalTime(link.UnconfirmedFromMs);
  return text;
}

// The lambda turns a negative duration, which stands for "no such value", into a dash.
TLinkFigures FiguresOf(const TLinkHistory& link, const TLinkSummary& summary, int64_t atMs) {
  auto duration = [](int64_t ms) { return ms < 0 ? std::string("–") : FormatDuration(ms); };
  // Without an outage -1 is passed for the longest one, so that a dash is shown and not a length
  // of zero.
  const bool bOutages = summary.Outages > 0;
  return {
      .Availability = summary.HasAvailability() ? Percent(summary.Availability()) + " %" : "n/a",
      .Outages = std::to_string(summary.Outages) + (summary.Outages == 1 ? " outage" : " outages"),
      .Down = "down " + FormatDuration(summary.DownMs),
      .Longest = "longest " + duration(bOutages ? summary.LongestMs : -1),
      .NotMonitored = "not monitored " + FormatDuration(summary.NotMonitoredMs),
      .Repair = "MTTR " + duration(summary.MeanTimeToRepairMs()),
      .BetweenFailures = "MTBF " + duration(summary.MeanTimeBetweenFailuresMs()),
      .State = StateText(link, atMs)};
}

namespace {

// ---- The page.

// Hover text for the timelines and strips, from the data in the page, in
// the page's own zone; and the filter by name.
const char* const PageScript = R"(<script>
(function () {
  var line = document.querySelector('.tl'), from = +line.dataset.from, to = +line.dataset.to;
  var width = +line.dataset.width, hourly = line.dataset.unit == 'hour';
  var tip = document.getElementById('tip');
  function list(text) { return text ? text.split(' ') : []; }
  var zone = list(line.dataset.z).map(function (v) {
    var p = v.split(':');
    return [from + parseInt(p[0], 36), +p[1]];
  });
  var starts = list(line.dataset.b).map(function (v) { return from + parseInt(v, 36); });
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function offset(ms) {
    var o = zone[0][1];
    for (var i = 1; i < zone.length && zone[i][0] <= ms; i++) o = zone[i][1];
    return o;
  }
  function time(ms) {
    var o = offset(ms), d = new Date(Math.floor(ms / 1000) * 1000 + o * 60000), a = Math.abs(o);
    return d.getUTCFullYear() + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) + 'T' +
      two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds()) +
      (o < 0 ? '-' : '+') + two(Math.floor(a / 60)) + ':' + two(a % 60);
  }
  function length(ms) {
    var r = ms < 0 ? 0 : Math.floor((ms + 500) / 1000), t = '';
    var u = [Math.floor(r / 604800), Math.floor(r / 86400) % 7, Math.floor(r / 3600) % 24,
             Math.floor(r / 60) % 60, r % 60];
    for (var i = 0; i < 5; i++) if (t || u[i] || i == 4) t += (i < 2 ? u[i] : two(u[i])) + 'wdhms'[i];
    return r ? t : '0s';
  }
  function pixel(ms) { return Math.floor((ms - from) * width / (to - from)); }
  function pixelTime(x) { return from + Math.floor(x * (to - from) / width); }
  function runs(text) {
    return list(text).map(function (run) {
      var f = run.split(','), n = f.slice(2).map(function (v) { return parseInt(v, 36); });
      return {x: +f[0], w: +f[1], from: from + n[0], to: from + n[0] + n[1], n: n[2] || 1, all: n[3]};
    });
  }
  function at(list, x) {
    for (var i = 0; i < list.length; i++) if (x >= list[i].x && x < list[i].x + list[i].w) return list[i];
  }
  function span(a, b) { return time(a) + ' to ' + time(b) + ' (' + length(b - a) + ')'; }
  function among(k) { return 'between ' + time(k.from) + ' and ' + time(k.to); }
  function up(svg, r, x) {
    var c = list((svg.dataset.c || '').replace(',', ' ')).map(function (v) { return parseInt(v, 36); });
    if (c.length < 2) return '';
    var a = from + c[0], b = a + c[1];
    if (x < pixel(a) || x > Math.max(pixel(a), Math.ceil((b - from) * width / (to - from)) - 1)) return '';
    r.d.concat(r.m).forEach(function (k) {
      if (k.x + k.w <= x) a = Math.max(a, k.to);
      if (k.x > x) b = Math.min(b, k.from);
    });
    return 'Up ' + span(a, b);
  }
  function describe(svg, x) {
    var r = svg.runs || (svg.runs = {d: runs(svg.dataset.d), m: runs(svg.dataset.m)});
    var k = at(r.d, x);
    if (k) return k.n > 1 ? k.n + ' outages ' + among(k) + ', down ' + length(k.all) + ' in all'
                          : 'Down ' + span(k.from, k.to);
    k = at(r.m, x);
    if (k) return k.n > 1 ? 'Not monitored ' + k.n + ' times ' + among(k) + ', ' + length(k.all) +
                            ' in all' : 'Not monitored ' + span(k.from, k.to);
    return up(svg, r, x);
  }
  function period(svg, x) {
    var t = pixelTime(x), i = 0;
    while (i + 1 < starts.length && starts[i + 1] <= t) i++;
    var v = (svg.dataset.a || '').split(',')[i];
    if (v === undefined) return '';
    return time(starts[i]).slice(0, hourly ? 16 : 10) + ': ' +
      (v == '-' ? 'n/a, not monitored' : (100 - (v ? parseInt(v, 36) : 0) / 1000).toFixed(3) + ' %');
  }
  document.addEventListener('mousemove', function (e) {
    var svg = e.target.closest ? e.target.closest('svg.t, svg.p') : null;
    var x = svg ? Math.min(Math.max(Math.floor(e.clientX - svg.getBoundingClientRect().left), 0), width - 1) : 0;
    var text = !svg ? '' : svg.classList.contains('t') ? describe(svg, x) : period(svg, x);
    tip.hidden = !text;
    if (!text) return;
    tip.textContent = svg.parentNode.dataset.link + '\n' + text;
    tip.style.left = Math.min(e.clientX + 12, innerWidth - tip.offsetWidth - 4) + 'px';
    tip.style.top = e.clientY + 16 + 'px';
  });
  var filter = document.getElementById('filter'), shown = document.getElementById('shown');
  var named = document.querySelectorAll('[data-link]');
  filter.addEventListener('input', function () {
    var q = filter.value.trim().toLowerCase(), n = 0, all = 0;
    named.forEach(function (e) {
      var hit = e.dataset.link.toLowerCase().indexOf(q) >= 0;
      e.hidden = !hit;
      if (e.classList.contains('r')) { all++; n += hit ? 1 : 0; }
    });
    shown.textContent = q ? n + ' of ' + all + ' links shown' : '';
  });
})();
</script>
)";

// The first column is as wide as the longest link name, up to a limit.
size_t NameColumn(const std::vector<const TLinkHistory*>& links) {
  // In characters for the style's "ch" unit, from 18 to 40. A longer name is cut with an ellipsis
  // by the style, and its row's title holds it whole.
  size_t width = 18;
  for (const TLinkHistory* link : links) width = std::max(width, LinkName(*link).size() + 1);
  return std::min<size_t>(width, 40);
}

void WriteHead(std::ostream& out, size_t nameColumn) {
  // The policy allows inline styles and scripts and nothing else, so anything the page is to show
  // must be within it. The rule for [hidden] needs its !important: the rows are set to
  // display:grid, which would otherwise keep them visible when the filter hides them.
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
         "<title>Link outage history</title><style>"
         "body{font:13px sans-serif;margin:1em;color:#222}[hidden]{display:none!important}"
         ".r{display:grid;grid-template-columns:"
      << nameColumn << "ch 6.5em " << AxisWidth
      << "px;column-gap:8px;row-gap:2px;align-items:center;padding:3px 0;"
         "border-top:1px solid #eee;content-visibility:auto;contain-intrinsic-size:auto 48px}"
         ".r>span{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}"
         ".n{font-weight:bold}.a{text-align:right;font-variant-numeric:tabular-nums}"
         ".s,.l,.g{color:#555;font-size:12px}.g{grid-column:1/-1}.g span{margin-right:1.4em}"
         ".g .st{color:#222}"
         ".h{position:sticky;top:0;background:#fff;z-index:1;content-visibility:visible;"
         "border:0}.h>span{font-weight:bold}#filter{width:100%;box-sizing:border-box}"
         ".x{position:relative;height:2.4em}"
         ".x span{position:absolute;bottom:0;border-left:1px solid #888;padding-left:3px;"
         "white-space:nowrap}"
         "svg.t,svg.p{display:block;outline:1px solid #ddd;shape-rendering:crispEdges}"
         ".u,.p0{fill:#4477aa}.d{fill:#cc3311}.m{fill:#bbbbbb}svg.p path{fill:none;stroke-width:8}"
         ".p1{fill:#88ccee;stroke:#88ccee}.p2{fill:#ddcc77;stroke:#ddcc77}"
         ".p3{fill:#ee8866;stroke:#ee8866}.p4{fill:#cc3311;stroke:#cc3311}"
         ".p5{fill:#bbbbbb;stroke:#bbbbbb}"
         ".k{vertical-align:middle;margin:0 4px 0 12px}"
         "#tip{position:fixed;background:#ffe;border:1px solid #888;padding:2px 6px;"
         "white-space:pre;pointer-events:none;z-index:2}"
         "details{margin:2px 0;content-visibility:auto;contain-intrinsic-size:auto 1.4em}"
         "pre{margin:4px 0 8px 1em}"
         "</style></head><body>\n<div id=\"tip\" hidden></div>\n"
         "<h1>Link outage history</h1>\n";
}

std::string PixelText(const TAxis& axis) {
  const int64_t pixelMs = (axis.ToMs - axis.FromMs) / AxisWidth;
  // Short axes have columns of less than a second, which are given in milliseconds.
  return pixelMs < 1000 ? std::to_string(pixelMs) + " ms" : FormatDuration(pixelMs);
}

// The rectangle has the same class as the areas in the timelines or strips, so the key takes its
// colour from the same style.
void WriteKey(std::ostream& out, const char* kind, const char* label, int height) {
  out << "<svg class=\"k\" width=\"24\" height=\"" << height << "\"><rect class=\"" << kind
      << "\" width=\"24\" height=\"" << height << "\"/></svg>" << label;
}

// The empty element with the id "shown" is where the filter in the script writes how many links
// match.
void WriteLegend(std::ostream& out, const TAxis& axis, const std::string& zone, const char* unit) {
  out << "<p>From " << FormatLocalTime(axis.FromMs) << " to " << FormatLocalTime(axis.ToMs)
      << ", one pixel being " << PixelText(axis) << ". Times in " << zone
      << ", the zone of the machine that wrote the page. Links sorted worst first by their "
         "availability over the monitored time, those without monitored time last; hover a "
         "timeline or a strip for the period under the pointer. <span id=\"shown\"></span></p>\n"
         "<p class=\"legend\">";
  WriteKey(out, "u", "Up", 16);
  WriteKey(out, "d", "Down", 16);
  WriteKey(out, "m", "Not monitored", 16);
  out << " &#160; Availability per " << unit << ":";
  // Walks the classes in the order of LossLabels, so each colour gets the label of its class.
  for (int level = 0; level < LossClasses; ++level)
    WriteKey(out, ("p" + std::to_string(level)).c_str(), LossLabels[level], 8);
  out << "</p>\n<p class=\"limits\">Each pixel column shows how much of its time the link was "
         "down (red, from the top) and not monitored (grey, below it); the rest of it was up. "
         "However short, an outage or a time not monitored is at least "
      << ShadeMinimum << " of its " << ShadeHeight
      << " pixels high. A monitor sends nothing while nothing changes, so its silence is taken as "
         "no "
         "change; where nothing confirms that up to the end of the log, the state says "
         "unconfirmed. Not monitored: no monitor was running, or its probes failed; that time "
         "counts neither as up nor as down.</p>\n";
}

// Marks at round local times along the shared axis.
void WriteScale(std::ostream& out, const TAxis& axis) {
  // Each mark is placed by the same Pixel as the strips, in a box that the grid puts over the
  // timelines' column, so a mark stands above its time.
  out << "<div class=\"x\">";
  for (const TTick& tick : AxisTicks(axis.FromMs, axis.ToMs, 8))
    out << "<span style=\"left:" << std::lround(axis.Pixel(tick.TimeMs)) << "px\">" << tick.Label
        << "</span>";
  out << "</div>";
}

// Each span is its start in base 36, a colon and its offset in decimal minutes: a zone one hour
// ahead from the axis's start is "0:60". The script takes the last span that has begun, and the
// first for times before it, so it needs at least one.
std::string ZoneData(const std::vector<TZoneSpan>& spans, const TAxis& axis) {
  std::string data;
  for (const TZoneSpan& span : spans)
    data += (data.empty() ? "" : " ") + Base36(span.FromMs - axis.FromMs) + ":" +
            std::to_string(span.OffsetMinutes);
  return data;
}

std::string StartsData(const std::vector<int64_t>& bounds, const TAxis& axis) {
  std::string data;
  // The last bound is left out: it just ends the last period, and the script needs as many starts
  // as there are figures in data-a.
  for (size_t i = 0; i + 1 < bounds.size(); ++i)
    data += (i == 0 ? "" : " ") + Base36(bounds[i] - axis.FromMs);
  return data;
}

// Keeps the summary beside its link, so that the order of the rows and the figures in them come
// from one calculation.
struct TRanked {
  const TLinkHistory* Link;
  TLinkSummary Summary;
};

// The figures go out without Escaped, as FiguresOf makes them of fixed words, numbers and times. A
// figure with text from the input would need it.
void WriteFigures(std::ostream& out, const TLinkFigures& figures) {
  out << "<div class=\"g\"><span class=\"o\">" << figures.Outages << "</span><span>" << figures.Down
      << "</span><span>" << figures.Longest << "</span><span title=\"mean time to repair\">"
      << figures.Repair << "</span><span title=\"mean time between failures\">"
      << figures.BetweenFailures << "</span><span>" << figures.NotMonitored
      << "</span><span class=\"st\">" << figures.State << "</span></div>";
}

void WriteRow(std::ostream& out, const TRanked& ranked, const TAxis& axis, const TPeriods& periods,
              int64_t endMs) {
  const TLinkHistory& link = *ranked.Link;
  // The state is that at the end of the axis, which may lie before the end of the record.
  const TLinkFigures figures = FiguresOf(link, ranked.Summary, axis.ToMs);
  // The filter matches data-link, and the hover text takes the name from the parent of the drawing
  // under the pointer. Both drawings must therefore stay direct children of this element.
  out << "<div class=\"r\" data-link=\"" << EscapedName(link) << "\"><span class=\"n\" title=\""
      << EscapedName(link) << "\">" << EscapedName(link) << "</span><span class=\"a\">"
      << figures.Availability << "</span>";
  WriteBar(out, link, axis, endMs);
  // Written even without a sender: the row is a grid, and a missing element would move the
  // following ones into the wrong columns.
  out << "<span class=\"s\">" << (link.Sender.empty() ? "" : "sender " + Escaped(link.Sender))
      << "</span><span class=\"a l\">per " << periods.Unit << "</span>";
  WriteStrip(out, link, axis, periods.Bounds, endMs);
  WriteFigures(out, figures);
  out << "</div>\n";
}

void WriteTimelines(std::ostream& out, const std::vector<TRanked>& links, const TAxis& axis,
                    const std::vector<TZoneSpan>& zone, const TPeriods& periods, int64_t endMs) {
  // The script reads its axis, width, zone and periods from this element. The heading row has the
  // class "r" for the same columns but no data-link, so the filter neither hides nor counts it.
  out << "<div class=\"tl\" data-from=\"" << axis.FromMs << "\" data-to=\"" << axis.ToMs
      << "\" data-width=\"" << AxisWidth << "\" data-z=\"" << ZoneData(zone, axis) << "\" data-b=\""
      << StartsData(periods.Bounds, axis) << "\" data-unit=\"" << periods.Unit
      << "\">\n<div class=\"r h\"><input id=\"filter\" type=\"search\" "
         "placeholder=\"filter links by name\" aria-label=\"filter links by name\">"
         "<span class=\"a\">availability</span>";
  WriteScale(out, axis);
  out << "</div>\n";
  for (const TRanked& ranked : links) WriteRow(out, ranked, axis, periods, endMs);
  out << "</div>\n";
}

// The longest periods first, at most MaxListed of them, then back in
// order of time; the rest are only counted.
void KeepLongest(std::vector<TPeriod>& periods) {
  const size_t kept = std::min(periods.size(), MaxListed);
  // Brings just the kept ones to the front, which is cheaper than sorting the whole list of a
  // flapping link.
  std::partial_sort(
      periods.begin(), periods.begin() + static_cast<ptrdiff_t>(kept), periods.end(),
      [](const TPeriod& a, const TPeriod& b) { return a.ToMs - a.FromMs > b.ToMs - b.FromMs; });
  periods.resize(kept);
  // The cut left the periods by length; a reader expects them by time.
  std::sort(periods.begin(), periods.end(),
            [](const TPeriod& a, const TPeriod& b) { return a.FromMs < b.FromMs; });
}

// The rows of one kind of period as aligned text: start, end, length and,
// for outages, what the monitor's own delta says; then how many shorter
// ones are left out.
void WriteSection(std::ostream& out, std::vector<TPeriod> periods, const char* title,
                  const char* kind, bool bOutages) {
  // Taken before KeepLongest shortens the list, as the title gives the full number and the last
  // line the difference.
  const size_t count = periods.size();
  KeepLongest(periods);
  // At least the 6 letters of the heading "length"; two more are added as the gap to the next
  // column.
  size_t width = 6;
  for (const TPeriod& period : periods)
    width = std::max(width, FormatDuration(period.ToMs - period.FromMs).size());
  out << title << ": " << count << "\n";
  // A title with 0 is enough; no headings stand over an empty table.
  if (count == 0) return;
  out << Pad("start", 27) << Pad("end", 27)
      << (bOutages ? Pad("length", width + 2) + "the monitor's delta\n" : "length\n");
  // bOutages must be true just for periods from OutagesIn: the note reads through their Outage,
  // which is null for times not monitored.
  for (const TPeriod& period : periods) {
    const std::string length = FormatDuration(period.ToMs - period.FromMs);
    out << FormatLocalTime(period.FromMs) << "  " << FormatLocalTime(period.ToMs) << "  "
        << (bOutages ? Pad(length, width + 2) + DeltaNote(*period.Outage) : length) << "\n";
  }
  if (count > periods.size())
    out << count - periods.size() << " shorter " << kind << " not listed\n";
}

// Per link its longest outages and times not monitored as a plain text
// table: a year of a flapping link stays a few kilobytes and a single
// element, which keeps the page quick to open.
void WritePeriods(std::ostream& out, const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TPeriod> outages = OutagesIn(link, axis);
  // The same data-link as the link's row, so the filter hides both together; the script counts
  // just the rows.
  out << "<details data-link=\"" << EscapedName(link) << "\"><summary>" << EscapedName(link) << ": "
      << outages.size() << " outages</summary><pre>";
  // The list is moved away here, so its size has to be written before.
  WriteSection(out, std::move(outages), "Outages", "outages", true);
  out << "\n";
  WriteSection(out, NotMonitoredIn(link, axis, endMs), "Times not monitored", "times not monitored",
               false);
  out << "</pre></details>\n";
}

// Links with monitored time first, the worst first; then those without.
std::vector<TRanked> Ranked(const std::vector<const TLinkHistory*>& links, const TAxis& axis) {
  std::vector<TRanked> ranked;
  for (const TLinkHistory* link : links)
    ranked.push_back({link, Summarise(*link, axis.FromMs, axis.ToMs)});
  // Stable, so links with equal availability keep the order they were given in.
  std::stable_sort(ranked.begin(), ranked.end(), [](const TRanked& a, const TRanked& b) {
    // Decided before the availabilities are compared, so a link without monitored time never ranks
    // among those that have a figure.
    if (a.Summary.HasAvailability() != b.Summary.HasAvailability())
      return a.Summary.HasAvailability();
    return a.Summary.Availability() < b.Summary.Availability();
  });
  return ranked;
}

// Without PageScript, which would look for a timeline element that this page does not have.
void WriteEmptyPage(std::ostream& out) {
  WriteHead(out, NameColumn({}));
  out << "<p class=\"empty\">Nothing was read: no monitor's message for the links and the time "
         "asked for, so there is no link to show.</p>\n</body></html>\n";
}

}  // namespace

void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs) {
  if (links.empty()) return WriteEmptyPage(out);
  // The part of the window that the record covers; an open end of the window falls back to that of
  // the record.
  TAxis axis{std::max(selection.FromMs, recordFromMs), std::min(selection.ToMs, recordToMs)};
  // A record of a single moment, or a window that misses it, leaves no length. One second is
  // enough for the divisions in Pixel and PixelTime.
  if (axis.ToMs <= axis.FromMs) axis.ToMs = axis.FromMs + 1000;
  // Ranked before anything is written, as the rows and the lists of periods below share this
  // order.
  const std::vector<TRanked> ranked = Ranked(links, axis);
  std::vector<const TLinkHistory*> sorted;
  for (const TRanked& link : ranked) sorted.push_back(link.Link);
  const std::vector<TZoneSpan> zone = ZoneSpans(axis.FromMs, axis.ToMs);
  const TPeriods periods = Periods(axis.FromMs, axis.ToMs);
  WriteHead(out, NameColumn(sorted));
  WriteLegend(out, axis, ZoneText(zone), periods.Unit);
  // The end of the record is passed beside the axis: a last state lasts until then, and the
  // functions that use it cut it to the axis themselves.
  WriteTimelines(out, ranked, axis, zone, periods, recordToMs);
  out << "<h2>Periods</h2>\n";
  for (const TLinkHistory* link : sorted) WritePeriods(out, *link, axis, recordToMs);
  // Must come last: the script runs as soon as it is read and looks up the timelines, the filter
  // and the named elements at once.
  out << PageScript << "</body></html>\n";
}

}  // namespace history
