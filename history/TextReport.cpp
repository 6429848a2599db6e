#include "TextReport.h"

#include <algorithm>
#include <cstdio>

#include "TimeText.h"

namespace history {

std::string LinkName(const TLinkHistory& link) { return link.Host + " " + link.Target; }

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Percent(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

namespace {

size_t NameWidth(const std::vector<const TLinkHistory*>& links) {
  size_t width = 4;
  for (const TLinkHistory* link : links) width = std::max(width, LinkName(*link).size());
  return width;
}

bool IsSelected(const TLinkHistory& link, const TSelection& selection) {
  if (selection.Links.empty()) return true;
  return std::any_of(selection.Links.begin(), selection.Links.end(), [&](const std::string& name) {
    return name == link.Host || name == link.Target || name == LinkName(link);
  });
}

}  // namespace

std::vector<const TLinkHistory*> SelectLinks(const THistoryBuilder& builder,
                                             const TSelection& selection) {
  std::vector<const TLinkHistory*> links;
  for (const auto& [name, link] : builder.Links()) {
    if (IsSelected(link, selection)) links.push_back(&link);
  }
  return links;
}

std::string DeltaNote(const TOutage& outage) {
  if (outage.bOpen) return "still down";
  if (outage.bCut) return "cut by a restart";
  if (outage.bDeltaAgrees) return "agrees";
  if (outage.MonitorDeltaS < 0) return "differs (monitor: unreadable)";
  return "differs (monitor: " + FormatDuration(outage.MonitorDeltaS * 1000) + ")";
}

void WriteTable(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                const TSelection& selection) {
  const size_t width = NameWidth(links);
  out << Pad("link", width) << "  " << Pad("from", 25) << "  " << Pad("to", 25)
      << "  availability%  outages  down total  longest  not monitored  last change\n";
  for (const TLinkHistory* link : links) {
    const TLinkSummary summary = Summarise(*link, selection.FromMs, selection.ToMs);
    if (summary.LastMs < summary.FirstMs) continue;
    out << Pad(LinkName(*link), width) << "  " << FormatLocalTime(summary.FirstMs) << "  "
        << FormatLocalTime(summary.LastMs) << "  " << Pad(Percent(summary.Availability()), 13)
        << "  " << Pad(std::to_string(summary.Outages), 7) << "  "
        << Pad(FormatDuration(summary.DownMs), 10) << "  "
        << Pad(FormatDuration(summary.LongestMs), 7) << "  "
        << Pad(FormatDuration(summary.NotMonitoredMs), 13) << "  "
        << (summary.LastChangeMs < 0 ? "-" : FormatLocalTime(summary.LastChangeMs)) << "\n";
  }
  out << "Availability counts the monitored time only. Without -s a monitor is silent while "
         "nothing changes: silence counts as unchanged up to the end of the log or the "
         "monitor's next start.\n";
}

void WriteOutages(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                  const TSelection& selection) {
  const size_t width = NameWidth(links);
  out << Pad("link", width) << "  " << Pad("start", 25) << "  " << Pad("end", 25)
      << "  length       monitor's delta\n";
  for (const TLinkHistory* link : links) {
    for (const TOutage& outage : link->Outages) {
      if (outage.EndMs < selection.FromMs || outage.StartMs > selection.ToMs) continue;
      out << Pad(LinkName(*link), width) << "  " << FormatLocalTime(outage.StartMs) << "  "
          << FormatLocalTime(outage.EndMs) << "  "
          << Pad(FormatDuration(outage.EndMs - outage.StartMs), 11) << "  " << DeltaNote(outage)
          << "\n";
    }
  }
}

}  // namespace history
