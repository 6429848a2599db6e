/*
 * Writes a single HTML page with one timeline per link, a legend, a time scale and text lists of
 * the longest periods. State changes and outages are first painted into an array with one mark per
 * pixel, equal neighbours are joined into runs, and the periods are then assigned to the runs in
 * which they show. Runs become SVG paths with compact hover data, which the script at the end of
 * the page decodes. The same time axis serves all rows, and the path format, class names and data
 * attributes must agree between the C++ code, the style sheet and the script.
 */
#include "HtmlPage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "TimeText.h"

namespace history {
namespace {

// What a pixel of a timeline shows, the stronger mark winning.
enum TMark : uint8_t { MarkNone, MarkUp, MarkNotMonitored, MarkDown };

// Indexed by TMark, as is LabelOf, so both must follow the order of the enum. The letters are also
// the class names in the style sheet and in the script's selectors.
const char* const ClassOf[] = {"", "u", "m", "d"};
const char* const LabelOf[] = {"", "Up", "Not monitored", "Down"};

// The time range that all timelines share. ToMs must be later than FromMs, since Pixel divides by
// their difference; WriteHtmlPage sees to that.
struct TAxis {
  int64_t FromMs, ToMs;
  double Pixel(int64_t timeMs) const {
    return static_cast<double>(timeMs - FromMs) * AxisWidth / static_cast<double>(ToMs - FromMs);
  }
};

// Makes text fit for element content and for attributes in double quotes. A single quote is left
// alone, so the result must not go into an attribute in single quotes.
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

TMark MarkOf(TLinkState state) {
  // Any state other than up and down counts as not monitored.
  return state == TLinkState::Up ? MarkUp : state == TLinkState::Down ? MarkDown : MarkNotMonitored;
}

// The first and last pixel that a period covers, none when it lies outside the axis.
std::optional<std::pair<int, int>> PixelSpan(const TAxis& axis, int64_t fromMs, int64_t toMs) {
  fromMs = std::max(fromMs, axis.FromMs);
  toMs = std::min(toMs, axis.ToMs);
  // A period of no length, or one that only touches an edge of the axis, still passes and gets a
  // pixel.
  if (toMs < fromMs) return std::nullopt;
  // Rounds outwards, so a partly covered pixel is included. Positions 10.2 to 10.4 give pixel 10
  // alone, and 10.0 to 12.0 give 10 and 11. The lower bound of first in the second clamp keeps a
  // period of no length at 10.0 from ending at pixel 9.
  const int first = std::clamp(static_cast<int>(std::floor(axis.Pixel(fromMs))), 0, AxisWidth - 1);
  const int last =
      std::clamp(static_cast<int>(std::ceil(axis.Pixel(toMs))) - 1, first, AxisWidth - 1);
  return std::make_pair(first, last);
}

void Paint(std::vector<uint8_t>& pixels, const TAxis& axis, int64_t fromMs, int64_t toMs,
           TMark mark) {
  const auto span = PixelSpan(axis, fromMs, toMs);
  if (!span) return;
  // The larger mark stays, so the order in which periods are painted does not matter, and a short
  // outage is not hidden by a long time up in the same pixel.
  for (int x = span->first; x <= span->second; ++x) pixels[x] = std::max<uint8_t>(pixels[x], mark);
}

std::vector<uint8_t> Pixels(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<uint8_t> pixels(AxisWidth, MarkNone);
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    // A state lasts until the next change, the last one until endMs. Pixels before the first
    // change keep MarkNone and are drawn empty.
    const int64_t toMs = i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : endMs;
    Paint(pixels, axis, link.Changes[i].TimeMs, toMs, MarkOf(link.Changes[i].State));
  }
  // Outages carry their own start and end, so they are painted as well; where they overlap a state
  // already painted, the down mark wins.
  for (const TOutage& outage : link.Outages)
    Paint(pixels, axis, outage.StartMs, outage.EndMs, MarkDown);
  return pixels;
}

// The time at the left edge of a pixel, the reverse of TAxis::Pixel. The script's pixelTime uses
// the same formula, so change both together.
int64_t PixelTime(const TAxis& axis, int x) {
  return axis.FromMs +
         static_cast<int64_t>(static_cast<double>(x) * (axis.ToMs - axis.FromMs) / AxisWidth);
}

struct TPeriod {
  int64_t FromMs, ToMs;
  // Points into the link's own list of outages, which must therefore outlive the period and stay
  // unchanged.
  const TOutage* Outage;  // null for a time not monitored
};

std::vector<TPeriod> OutagesIn(const TLinkHistory& link, const TAxis& axis) {
  std::vector<TPeriod> periods;
  for (const TOutage& outage : link.Outages) {
    // An outage that reaches past the axis keeps its full times, so lists and hover text show its
    // real length; only the painting clips it.
    if (outage.EndMs >= axis.FromMs && outage.StartMs <= axis.ToMs)
      periods.push_back({outage.StartMs, outage.EndMs, &outage});
  }
  return periods;
}

std::vector<TPeriod> NotMonitoredIn(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TPeriod> periods;
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    // Unlike outages, times not monitored are cut to the axis, and so their lengths count the part
    // inside it.
    const int64_t fromMs = std::max(link.Changes[i].TimeMs, axis.FromMs);
    const int64_t toMs =
        std::min(i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : endMs, axis.ToMs);
    if (toMs >= fromMs && link.Changes[i].State == TLinkState::NotMonitored)
      periods.push_back({fromMs, toMs, nullptr});
  }
  return periods;
}

// A run of equal pixels, and the periods of its kind that show in it.
struct TRun {
  int X, Width;
  TMark Mark;
  int Count = 0;
  int64_t FromMs = 0, ToMs = 0, TotalMs = 0;

  void Add(const TPeriod& period) {
    // The first period sets both ends, because the initial zero would otherwise win the minimum.
    // Outages from 0 to 10 s and from 50 to 60 s give a span of 0 to 60 s, a total of 20 s and a
    // count of 2.
    FromMs = Count == 0 ? period.FromMs : std::min(FromMs, period.FromMs);
    ToMs = Count == 0 ? period.ToMs : std::max(ToMs, period.ToMs);
    TotalMs += period.ToMs - period.FromMs;
    ++Count;
  }
};

std::vector<TRun> Runs(const std::vector<uint8_t>& pixels) {
  std::vector<TRun> runs;
  for (int x = 0; x < AxisWidth;) {
    int end = x;
    while (end < AxisWidth && pixels[end] == pixels[x]) ++end;
    // Pixels without a mark yield no run. The runs come out from left to right, an order that
    // WritePath and the script rely on to pair strokes with hover data.
    if (pixels[x] != MarkNone) runs.push_back({x, end - x, static_cast<TMark>(pixels[x])});
    x = end;
  }
  return runs;
}

// For each pixel, the index of the run of the given mark that holds it, or -1.
std::vector<int> RunAt(const std::vector<TRun>& runs, TMark mark) {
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
    // last holds the run of the previous pixel, so a period is added once per run however many
    // pixels it covers. With runs 4, 4, -1, 5 under its pixels it goes to run 4 and to run 5, the
    // gap being a pixel with another mark.
    for (int x = span->first, last = -1; x <= span->second; last = runAt[x++]) {
      if (runAt[x] >= 0 && runAt[x] != last) runs[runAt[x]].Add(period);
    }
  }
}

// The do loop gives "0" for zero, and 1000 gives "rs", being 27 * 36 + 28. A minus sign can occur
// because an outage may start before the axis does; the script's parseInt reads it back.
std::string Base36(int64_t value) {
  if (value < 0) return "-" + Base36(-value);
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value > 0);
  return digits;
}

// A run's periods for the hover text: "from,length[,count,total]" in
// milliseconds from the axis start, base 36; a run without periods of
// its own covers its pixels.
std::string HoverData(const TRun& run, const TAxis& axis) {
  // An outage that starts 1000 ms into the axis and lasts 36 ms gives "rs,10".
  const int64_t fromMs = run.Count > 0 ? run.FromMs : PixelTime(axis, run.X);
  const int64_t toMs = run.Count > 0 ? run.ToMs : PixelTime(axis, run.X + run.Width);
  std::string data = Base36(fromMs - axis.FromMs) + "," + Base36(toMs - fromMs);
  // Left out for a single period, which keeps the page small; the script then takes the count as
  // 1.
  if (run.Count > 1) data += "," + Base36(run.Count) + "," + Base36(run.TotalMs);
  return data;
}

// One path per kind of mark, a horizontal stroke per run; the down and
// not-monitored paths carry what their runs cover, in the same order.
void WritePath(std::ostream& out, const std::vector<TRun>& runs, const TAxis& axis, TMark mark) {
  std::string path, hover;
  for (const TRun& run : runs) {
    if (run.Mark != mark) continue;
    // A stroke along the middle of the 16 pixel high bar, which the style's stroke width of 16
    // fills. Pixel 5 with a width of 3 gives "M5 8h3". The script reads positions back from this
    // very text, so its pattern has to change with it.
    path += "M" + std::to_string(run.X) + " 8h" + std::to_string(run.Width);
    // Up runs carry no data; the script derives their ends from the outages and times not
    // monitored beside them.
    if (mark != MarkUp) hover += (hover.empty() ? "" : " ") + HoverData(run, axis);
  }
  // A kind of mark that does not occur gets no path element, which the script takes as an empty
  // list.
  if (path.empty()) return;
  out << "<path class=\"" << ClassOf[mark] << "\" d=\"" << path << "\"";
  if (mark != MarkUp) out << " data-h=\"" << hover << "\"";
  out << "/>";
}

void WriteBar(std::ostream& out, const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  // The marks are painted before any period is assigned, because a period can only be added to a
  // run that is already known.
  std::vector<TRun> runs = Runs(Pixels(link, axis, endMs));
  AddPeriods(runs, OutagesIn(link, axis), axis, MarkDown);
  AddPeriods(runs, NotMonitoredIn(link, axis, endMs), axis, MarkNotMonitored);
  out << "<svg class=\"t\" width=\"" << AxisWidth << "\" height=\"16\">";
  for (TMark mark : {MarkUp, MarkNotMonitored, MarkDown}) WritePath(out, runs, axis, mark);
  out << "</svg>";
}

// Hover text for the timelines, from the runs' data: the period under the
// pointer, or the outages or times not monitored merged into its mark.
const char* const HoverScript = R"(<script>
(function () {
  var line = document.querySelector('.tl'), from = +line.dataset.from, to = +line.dataset.to;
  var width = +line.dataset.width;
  var tip = document.getElementById('tip');
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function time(ms) {
    var d = new Date(ms), o = -d.getTimezoneOffset(), a = Math.abs(o);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + 'T' +
      two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()) +
      (o < 0 ? '-' : '+') + two(Math.floor(a / 60)) + ':' + two(a % 60);
  }
  function length(ms) {
    var r = ms < 0 ? 0 : Math.floor((ms + 500) / 1000), t = '';
    var u = [Math.floor(r / 604800), Math.floor(r / 86400) % 7, Math.floor(r / 3600) % 24,
             Math.floor(r / 60) % 60, r % 60];
    for (var i = 0; i < 5; i++) if (t || u[i] || i == 4) t += (i < 2 ? u[i] : two(u[i])) + 'wdhms'[i];
    return r ? t : '0s';
  }
  function pixelTime(x) { return from + Math.floor(x * (to - from) / width); }
  function runs(path) {
    var list = [], re = /M(\d+) 8h(\d+)/g, m, i = 0;
    if (!path) return list;
    var h = (path.getAttribute('data-h') || '').split(' ');
    while ((m = re.exec(path.getAttribute('d')))) {
      var f = (h[i++] || '0,0').split(',').map(function (v) { return parseInt(v, 36); });
      list.push({x: +m[1], w: +m[2], from: from + f[0], to: from + f[0] + f[1], n: f[2] || 1, all: f[3]});
    }
    return list;
  }
  function at(list, x) {
    for (var i = 0; i < list.length; i++) if (x >= list[i].x && x < list[i].x + list[i].w) return list[i];
  }
  function span(a, b) { return time(a) + ' to ' + time(b) + ' (' + length(b - a) + ')'; }
  function among(k) { return 'between ' + time(k.from) + ' and ' + time(k.to); }
  function up(r, run) {
    var a = -Infinity, b = Infinity;
    r.d.concat(r.m).forEach(function (k) {
      if (k.x < run.x) a = Math.max(a, k.to);
      if (k.x >= run.x + run.w) b = Math.min(b, k.from);
    });
    if (a == -Infinity) a = pixelTime(run.x);
    if (b == Infinity) b = pixelTime(run.x + run.w);
    return 'Up ' + span(a, b);
  }
  function describe(svg, x) {
    var r = svg.runs || (svg.runs = {u: runs(svg.querySelector('.u')), m: runs(svg.querySelector('.m')),
                                     d: runs(svg.querySelector('.d'))});
    var k = at(r.d, x);
    if (k) return k.n > 1 ? k.n + ' outages ' + among(k) + ', down ' + length(k.all) + ' in all'
                          : 'Down ' + span(k.from, k.to);
    k = at(r.m, x);
    if (k) return k.n > 1 ? 'Not monitored ' + k.n + ' times ' + among(k) + ', ' + length(k.all) +
                            ' in all' : 'Not monitored ' + span(k.from, k.to);
    k = at(r.u, x);
    return k ? up(r, k) : '';
  }
  document.addEventListener('mousemove', function (e) {
    var svg = e.target.closest ? e.target.closest('svg.t') : null;
    var x = svg ? Math.floor(e.clientX - svg.getBoundingClientRect().left) : 0;
    var text = svg ? describe(svg, Math.min(Math.max(x, 0), width - 1)) : '';
    tip.hidden = !text;
    if (!text) return;
    tip.textContent = svg.parentNode.dataset.link + '\n' + text;
    tip.style.left = Math.min(e.clientX + 12, innerWidth - tip.offsetWidth - 4) + 'px';
    tip.style.top = e.clientY + 16 + 'px';
  });
})();
</script>
)";

// The first column is as wide as the longest link name, up to a limit.
size_t NameColumn(const std::vector<const TLinkHistory*>& links) {
  // 4 is the length of the heading "link", and the 1 below stands for the character between host
  // and target. Names beyond the limit of 40 are cut off by the style, but remain whole in the
  // title attribute.
  size_t width = 4;
  for (const TLinkHistory* link : links)
    width = std::max(width, link->Host.size() + 1 + link->Target.size());
  return std::min<size_t>(width, 40);
}

// The grid has the same three columns in the heading row as in the link rows, which keeps the time
// scale aligned with the bars. The patterns hd and nm must be in the page because the strokes of
// down and not monitored refer to them, and the script looks up the element tip by its id.
void WriteHead(std::ostream& out, size_t nameColumn) {
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Link outage history</title><style>"
         "body{font:13px sans-serif;margin:1em;color:#222}"
         ".r{display:grid;grid-template-columns:"
      << nameColumn << "ch 7em " << AxisWidth
      << "px;column-gap:8px;align-items:center;height:18px;"
         "content-visibility:auto;contain-intrinsic-size:auto 18px}"
         ".r>span{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}"
         ".n{font-weight:bold}.a{text-align:right;font-variant-numeric:tabular-nums}"
         ".h{position:sticky;top:0;background:#fff;z-index:1;height:auto;"
         "content-visibility:visible;padding:2px 0}"
         ".h>span{font-weight:bold}.x{position:relative;height:2.4em}"
         ".x span{position:absolute;bottom:0;border-left:1px solid #888;padding-left:3px;"
         "white-space:nowrap}"
         "svg.t{display:block;outline:1px solid #ddd;shape-rendering:crispEdges}"
         "path{fill:none;stroke-width:16}"
         ".u{stroke:#4477aa}.d{stroke:url(#hd)}.m{stroke:url(#nm)}"
         ".k{vertical-align:middle;margin:0 4px 0 12px}"
         "#tip{position:fixed;background:#ffe;border:1px solid #888;padding:2px 6px;"
         "white-space:pre;pointer-events:none;z-index:2}"
         "details{margin:2px 0;content-visibility:auto;contain-intrinsic-size:auto 1.4em}"
         "pre{margin:4px 0 8px 1em}"
         "</style></head><body>\n"
         "<svg width=\"0\" height=\"0\" style=\"position:absolute\"><defs>"
         "<pattern id=\"hd\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ee7733\"/>"
         "<rect width=\"2\" height=\"6\" fill=\"#222\"/></pattern>"
         "<pattern id=\"nm\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"4\" height=\"4\" fill=\"#dddddd\"/><circle cx=\"2\" cy=\"2\" r=\"1\" "
         "fill=\"#777\"/></pattern></defs></svg>\n<div id=\"tip\" hidden></div>\n";
}

std::string PixelText(const TAxis& axis) {
  const int64_t pixelMs = (axis.ToMs - axis.FromMs) / AxisWidth;
  return pixelMs < 1000 ? std::to_string(pixelMs) + " ms" : FormatDuration(pixelMs);
}

void WriteLegend(std::ostream& out, const TAxis& axis) {
  out << "<h1>Link outage history</h1>\n<p>From " << FormatLocalTime(axis.FromMs) << " to "
      << FormatLocalTime(axis.ToMs) << ", one pixel being " << PixelText(axis)
      << ". Links sorted worst first by their availability over the monitored time; hover a "
         "timeline for the period under the pointer.</p>\n<p class=\"legend\">";
  // The samples use the same classes as the bars, so a change of style shows in both.
  for (int mark : {MarkUp, MarkDown, MarkNotMonitored}) {
    out << "<svg class=\"k\" width=\"24\" height=\"16\"><path class=\"" << ClassOf[mark]
        << "\" d=\"M0 8h24\"/></svg>" << LabelOf[mark];
  }
  out << "</p>\n<p class=\"limits\">A monitor started without -s sends nothing while nothing "
         "changes, so its silence is taken as no change up to the end of the log or its next "
         "start. Not monitored: the monitor restarted, or its probes failed; that time counts "
         "neither as up nor as down. A pixel with any outage in it is drawn as down.</p>\n";
}

// Marks along the shared axis: dates for a long record, times for a short one.
void WriteScale(std::ostream& out, const TAxis& axis) {
  // Beyond ten days the scale has a mark for each tenth of the width, with the first ten
  // characters of the time; up to and including ten days it has one for each quarter, with the
  // whole text. The step must not become 0, or the loop would not end.
  const bool bDates = axis.ToMs - axis.FromMs > 10 * 86400000LL;
  const int step = bDates ? AxisWidth / 10 : AxisWidth / 4;
  out << "<div class=\"x\">";
  for (int x = 0; x < AxisWidth; x += step) {
    const std::string text = FormatLocalTime(PixelTime(axis, x));
    out << "<span style=\"left:" << x << "px\">" << (bDates ? text.substr(0, 10) : text)
        << "</span>";
  }
  out << "</div>";
}

void WriteTimelines(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                    const TAxis& axis, int64_t endMs) {
  // The script reads the axis and its width from these attributes to turn pixels back into times.
  out << "<div class=\"tl\" data-from=\"" << axis.FromMs << "\" data-to=\"" << axis.ToMs
      << "\" data-width=\"" << AxisWidth
      << "\">\n<div class=\"r h\"><span>link</span><span class=\"a\">availability</span>";
  WriteScale(out, axis);
  out << "</div>\n";
  for (const TLinkHistory* link : links) {
    // Covers the same range as the ranking in WriteHtmlPage, so the percentages shown agree with
    // the order of the rows.
    const TLinkSummary summary = Summarise(*link, axis.FromMs, axis.ToMs);
    out << "<div class=\"r\" data-link=\"" << EscapedName(*link) << "\"><span class=\"n\" title=\""
        << EscapedName(*link) << "\">" << EscapedName(*link) << "</span><span class=\"a\">"
        << Percent(summary.Availability()) << "%</span>";
    // The bar must stay a direct child of the row, as the script takes the link's name from the
    // parent of the svg element.
    WriteBar(out, *link, axis, endMs);
    out << "</div>\n";
  }
  out << "</div>\n";
}

// The longest periods first, at most MaxListed of them, then back in
// order of time; the rest are only counted.
void KeepLongest(std::vector<TPeriod>& periods) {
  const size_t kept = std::min(periods.size(), MaxListed);
  // Only the kept part needs sorting by length, which is cheaper than a full sort when a link has
  // thousands of outages. Which of several equally long periods are kept at the limit is not
  // defined.
  std::partial_sort(
      periods.begin(), periods.begin() + static_cast<ptrdiff_t>(kept), periods.end(),
      [](const TPeriod& a, const TPeriod& b) { return a.ToMs - a.FromMs > b.ToMs - b.FromMs; });
  periods.resize(kept);
  std::sort(periods.begin(), periods.end(),
            [](const TPeriod& a, const TPeriod& b) { return a.FromMs < b.FromMs; });
}

// The rows of one kind of period as aligned text: start, end, length and,
// for outages, what the monitor's own delta says; then how many shorter
// ones are left out.
void WriteSection(std::ostream& out, std::vector<TPeriod> periods, const char* title,
                  const char* kind, bool bOutages) {
  // Counted before KeepLongest shortens the list, for the heading and for the number left out. The
  // list is passed by value, so the shortening stays in here.
  const size_t count = periods.size();
  KeepLongest(periods);
  // Starts at 6, the length of the heading "length", and grows with the longest duration listed.
  size_t width = 6;
  for (const TPeriod& period : periods)
    width = std::max(width, FormatDuration(period.ToMs - period.FromMs).size());
  out << title << ": " << count << "\n";
  if (count == 0) return;
  // 27 is room for a time of 25 characters and the two spaces that follow it in the rows.
  out << Pad("start", 27) << Pad("end", 27)
      << (bOutages ? Pad("length", width + 2) + "the monitor's delta\n" : "length\n");
  for (const TPeriod& period : periods) {
    const std::string length = FormatDuration(period.ToMs - period.FromMs);
    // Outage may be used only when bOutages is set, since it is null for a time not monitored.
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
  // The count is written here, before the list is moved into WriteSection below.
  out << "<details data-link=\"" << EscapedName(link) << "\"><summary>" << EscapedName(link) << ": "
      << outages.size() << " outages</summary><pre>";
  WriteSection(out, std::move(outages), "Outages", "outages", true);
  out << "\n";
  WriteSection(out, NotMonitoredIn(link, axis, endMs), "Times not monitored", "times not monitored",
               false);
  out << "</pre></details>\n";
}

}  // namespace

void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs) {
  // The overlap of the selected time and the recorded time.
  TAxis axis{std::max(selection.FromMs, recordFromMs), std::min(selection.ToMs, recordToMs)};
  // An empty or reversed overlap becomes one second, which keeps the divisions by the axis length
  // valid.
  if (axis.ToMs <= axis.FromMs) axis.ToMs = axis.FromMs + 1000;
  std::vector<std::pair<double, const TLinkHistory*>> ranked;
  // Availability is computed once per link and not in each comparison of the sort.
  for (const TLinkHistory* link : links)
    ranked.emplace_back(Summarise(*link, axis.FromMs, axis.ToMs).Availability(), link);
  // Lowest availability first; links with equal values keep the order in which they were passed
  // in.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const TLinkHistory*> sorted;
  for (const auto& [availability, link] : ranked) sorted.push_back(link);
  WriteHead(out, NameColumn(sorted));
  WriteLegend(out, axis);
  // The end of the record and not of the axis: a link's last state lasts until then, and the
  // drawing cuts it to the axis.
  WriteTimelines(out, sorted, axis, recordToMs);
  out << "<h2>Periods</h2>\n";
  for (const TLinkHistory* link : sorted) WritePeriods(out, *link, axis, recordToMs);
  // The script looks up its elements as soon as it runs, so it has to come after them.
  out << HoverScript << "</body></html>\n";
}

}  // namespace history
