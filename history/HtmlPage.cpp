#include "HtmlPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "TimeText.h"

namespace history {
namespace {

// What a pixel of a timeline shows, the stronger mark winning.
enum TMark : uint8_t { MarkNone, MarkUp, MarkNotMonitored, MarkDown };

const char* const ClassOf[] = {"", "up", "nm", "down"};
const char* const LabelOf[] = {"", "Up", "Not monitored", "Down"};

struct TAxis {
  int64_t FromMs, ToMs;
  double Pixel(int64_t timeMs) const {
    return static_cast<double>(timeMs - FromMs) * AxisWidth / static_cast<double>(ToMs - FromMs);
  }
};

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

std::string LinkName(const TLinkHistory& link) { return Escaped(link.Host + " " + link.Target); }

TMark MarkOf(TLinkState state) {
  return state == TLinkState::Up ? MarkUp : state == TLinkState::Down ? MarkDown : MarkNotMonitored;
}

void Paint(std::vector<uint8_t>& pixels, const TAxis& axis, int64_t fromMs, int64_t toMs,
           TMark mark) {
  fromMs = std::max(fromMs, axis.FromMs);
  toMs = std::min(toMs, axis.ToMs);
  if (toMs < fromMs) return;
  const int first = std::clamp(static_cast<int>(std::floor(axis.Pixel(fromMs))), 0, AxisWidth - 1);
  const int last =
      std::clamp(static_cast<int>(std::ceil(axis.Pixel(toMs))) - 1, first, AxisWidth - 1);
  for (int x = first; x <= last; ++x) pixels[x] = std::max<uint8_t>(pixels[x], mark);
}

std::vector<uint8_t> Pixels(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<uint8_t> pixels(AxisWidth, MarkNone);
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    const int64_t toMs = i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : endMs;
    Paint(pixels, axis, link.Changes[i].TimeMs, toMs, MarkOf(link.Changes[i].State));
  }
  for (const TOutage& outage : link.Outages)
    Paint(pixels, axis, outage.StartMs, outage.EndMs, MarkDown);
  return pixels;
}

int64_t PixelTime(const TAxis& axis, int x) {
  return axis.FromMs +
         static_cast<int64_t>(static_cast<double>(x) * (axis.ToMs - axis.FromMs) / AxisWidth);
}

// One rectangle per run of equal pixels, with what it covers on hover.
void WriteBar(std::ostream& out, const std::vector<uint8_t>& pixels, const TAxis& axis) {
  out << "<svg class=\"bar\" width=\"" << AxisWidth << "\" height=\"16\">";
  for (int x = 0; x < AxisWidth;) {
    int end = x;
    while (end < AxisWidth && pixels[end] == pixels[x]) ++end;
    if (pixels[x] != MarkNone) {
      const int64_t fromMs = PixelTime(axis, x), toMs = PixelTime(axis, end);
      out << "<rect class=\"" << ClassOf[pixels[x]] << "\" x=\"" << x << "\" width=\"" << end - x
          << "\" height=\"16\"><title>" << LabelOf[pixels[x]] << " " << FormatLocalTime(fromMs)
          << " to " << FormatLocalTime(toMs) << " (" << FormatDuration(toMs - fromMs)
          << ")</title></rect>";
    }
    x = end;
  }
  out << "</svg>";
}

void WriteHead(std::ostream& out) {
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Link outage history</title><style>"
         "body{font:13px sans-serif;margin:1em;color:#222}"
         "table.timeline{border-collapse:collapse}"
         "table.timeline th,table.timeline td{padding:1px 6px;white-space:nowrap;text-align:left}"
         "td.availability{text-align:right;font-variant-numeric:tabular-nums}"
         "svg.bar{display:block;background:#fff;outline:1px solid #ddd}"
         ".up{fill:#4477aa}.down{fill:url(#hatch-down)}.nm{fill:url(#dots-nm)}"
         ".swatch{display:inline-block;vertical-align:middle;margin:0 4px 0 12px}"
         "table.periods{border-collapse:collapse;margin:4px 0 8px 1em}"
         "table.periods td{padding:0 8px}details{margin:2px 0}"
         "</style></head><body>\n"
         "<svg width=\"0\" height=\"0\" style=\"position:absolute\"><defs>"
         "<pattern id=\"hatch-down\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ee7733\"/>"
         "<rect width=\"2\" height=\"6\" fill=\"#222\"/></pattern>"
         "<pattern id=\"dots-nm\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"4\" height=\"4\" fill=\"#dddddd\"/><circle cx=\"2\" cy=\"2\" r=\"1\" "
         "fill=\"#777\"/></pattern></defs></svg>\n";
}

std::string PixelText(const TAxis& axis) {
  const int64_t pixelMs = (axis.ToMs - axis.FromMs) / AxisWidth;
  return pixelMs < 1000 ? std::to_string(pixelMs) + " ms" : FormatDuration(pixelMs);
}

void WriteLegend(std::ostream& out, const TAxis& axis) {
  out << "<h1>Link outage history</h1>\n<p>From " << FormatLocalTime(axis.FromMs) << " to "
      << FormatLocalTime(axis.ToMs) << ", one pixel being " << PixelText(axis)
      << ". Links sorted worst first by their availability over the monitored time.</p>\n"
         "<p class=\"legend\">";
  for (int mark : {MarkUp, MarkDown, MarkNotMonitored}) {
    out << "<svg class=\"swatch\" width=\"24\" height=\"12\"><rect class=\"" << ClassOf[mark]
        << "\" width=\"24\" height=\"12\"/></svg>" << LabelOf[mark];
  }
  out << "</p>\n<p class=\"limits\">A monitor started without -s sends nothing while nothing "
         "changes, so its silence is taken as no change up to the end of the log or its next "
         "start. Not monitored: the monitor restarted, or its probes failed; that time counts "
         "neither as up nor as down. A pixel with any outage in it is drawn as down.</p>\n";
}

void WriteTimelines(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                    const TAxis& axis, int64_t endMs) {
  out << "<table class=\"timeline\" data-from=\"" << axis.FromMs << "\" data-to=\"" << axis.ToMs
      << "\"><thead><tr><th>link</th><th>availability</th><th>" << FormatLocalTime(axis.FromMs)
      << " &#8594; " << FormatLocalTime(axis.ToMs) << "</th></tr></thead><tbody>\n";
  for (const TLinkHistory* link : links) {
    const TLinkSummary summary = Summarise(*link, axis.FromMs, axis.ToMs);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.3f%%", summary.Availability());
    out << "<tr class=\"link\" data-link=\"" << LinkName(*link) << "\"><th>" << LinkName(*link)
        << "</th><td class=\"availability\">" << percent << "</td><td>";
    WriteBar(out, Pixels(*link, axis, endMs), axis);
    out << "</td></tr>\n";
  }
  out << "</tbody></table>\n";
}

struct TPeriod {
  int64_t FromMs, ToMs;
  const TOutage* Outage;  // null for a time not monitored
};

// The longest periods first, at most MaxListed of them, then back in
// order of time; the rest are only counted.
void KeepLongest(std::vector<TPeriod>& periods) {
  const size_t kept = std::min(periods.size(), MaxListed);
  std::partial_sort(
      periods.begin(), periods.begin() + static_cast<ptrdiff_t>(kept), periods.end(),
      [](const TPeriod& a, const TPeriod& b) { return a.ToMs - a.FromMs > b.ToMs - b.FromMs; });
  periods.resize(kept);
  std::sort(periods.begin(), periods.end(),
            [](const TPeriod& a, const TPeriod& b) { return a.FromMs < b.FromMs; });
}

std::vector<TPeriod> OutagesIn(const TLinkHistory& link, const TAxis& axis) {
  std::vector<TPeriod> periods;
  for (const TOutage& outage : link.Outages) {
    if (outage.EndMs >= axis.FromMs && outage.StartMs <= axis.ToMs)
      periods.push_back({outage.StartMs, outage.EndMs, &outage});
  }
  return periods;
}

std::vector<TPeriod> NotMonitoredIn(const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TPeriod> periods;
  for (size_t i = 0; i < link.Changes.size(); ++i) {
    const int64_t fromMs = std::max(link.Changes[i].TimeMs, axis.FromMs);
    const int64_t toMs =
        std::min(i + 1 < link.Changes.size() ? link.Changes[i + 1].TimeMs : endMs, axis.ToMs);
    if (toMs >= fromMs && link.Changes[i].State == TLinkState::NotMonitored)
      periods.push_back({fromMs, toMs, nullptr});
  }
  return periods;
}

void WritePeriod(std::ostream& out, const TPeriod& period, const TAxis& axis) {
  if (period.Outage == nullptr) {
    out << "<tr><td>Not monitored</td>";
  } else {
    out << "<tr class=\"outage\" data-start=\"" << period.FromMs << "\" data-end=\"" << period.ToMs
        << "\" data-x=\"" << static_cast<int>(std::floor(std::max(0.0, axis.Pixel(period.FromMs))))
        << "\"><td>Down</td>";
  }
  out << "<td>" << FormatLocalTime(period.FromMs) << "</td><td>" << FormatLocalTime(period.ToMs)
      << "</td><td>" << FormatDuration(period.ToMs - period.FromMs) << "</td>";
  if (period.Outage != nullptr) out << "<td>" << DeltaNote(*period.Outage) << "</td>";
  out << "</tr>";
}

// A row that says how many periods of a kind are left out, when any are.
void WriteLeftOut(std::ostream& out, size_t count, const char* kind) {
  if (count == 0) return;
  out << "<tr class=\"left-out\"><td colspan=\"5\">" << count << " shorter " << kind
      << " not listed</td></tr>";
}

// The longest outages, each with where its mark is, then the longest times
// not monitored; the up time lies between them and shows on hover. The
// rest are counted, so that the page stays small for a busy year.
void WritePeriods(std::ostream& out, const TLinkHistory& link, const TAxis& axis, int64_t endMs) {
  std::vector<TPeriod> outages = OutagesIn(link, axis);
  std::vector<TPeriod> unknown = NotMonitoredIn(link, axis, endMs);
  const size_t outageCount = outages.size(), unknownCount = unknown.size();
  out << "<details data-link=\"" << LinkName(link) << "\"><summary>" << LinkName(link) << ": "
      << outageCount << " outages</summary><table class=\"periods\">";
  KeepLongest(outages);
  for (const TPeriod& period : outages) WritePeriod(out, period, axis);
  WriteLeftOut(out, outageCount - outages.size(), "outages");
  KeepLongest(unknown);
  for (const TPeriod& period : unknown) WritePeriod(out, period, axis);
  WriteLeftOut(out, unknownCount - unknown.size(), "times not monitored");
  out << "</table></details>\n";
}

}  // namespace

void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs) {
  TAxis axis{std::max(selection.FromMs, recordFromMs), std::min(selection.ToMs, recordToMs)};
  if (axis.ToMs <= axis.FromMs) axis.ToMs = axis.FromMs + 1000;
  std::vector<std::pair<double, const TLinkHistory*>> ranked;
  for (const TLinkHistory* link : links)
    ranked.emplace_back(Summarise(*link, axis.FromMs, axis.ToMs).Availability(), link);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const TLinkHistory*> sorted;
  for (const auto& [availability, link] : ranked) sorted.push_back(link);
  WriteHead(out);
  WriteLegend(out, axis);
  WriteTimelines(out, sorted, axis, recordToMs);
  out << "<h2>Periods</h2>\n";
  for (const TLinkHistory* link : sorted) WritePeriods(out, *link, axis, recordToMs);
  out << "</body></html>\n";
}

}  // namespace history
