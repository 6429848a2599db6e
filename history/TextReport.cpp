/*
 * Turns link histories into text, as a table of links and a list of outages. SelectLinks picks the
 * links, LinkRows works out their figures over the window, and WriteTable prints those rows;
 * OutageRows and WriteOutages start from the same selected links. What passes between them are
 * pointers into the builder's data, so the builder must outlive them unchanged. Host names,
 * targets and senders go through Printable before they are measured or padded, so a column's width
 * is that of the escaped text.
 */
#include "TextReport.h"

#include <algorithm>
#include <cstdio>

#include "TimeText.h"

namespace history {

std::string LinkName(const TLinkHistory& link) { return link.Host + " " + link.Target; }

std::string_view StateName(TLinkState state) {
  return state == TLinkState::Up ? "up" : state == TLinkState::Down ? "down" : "not monitored";
}

namespace {

// Columns count characters, not bytes: the continuation bytes of UTF-8 take no room.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

}  // namespace

// Text wider than width comes back whole, not cut. "é" is two bytes but one character, so padding
// it to 4 adds 3 spaces.
std::string Pad(std::string text, size_t width) {
  const size_t shown = Width(text);
  // The test also keeps the unsigned width - shown from wrapping to a huge count.
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// Rounds to the nearest: 99.9996 gives "100.000".
std::string Percent(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Needs at < text.size(), as the lead byte is read before any check.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The second byte's range for each lead byte rules out overlong forms,
  // surrogates and anything beyond U+10FFFF; the others are 80 to BF.
  const size_t length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
  // Must come before the reads of the later bytes: e2 82 at the end of the text wants 3 bytes and
  // gives 0 here.
  if (length == 0 || at + length > text.size()) return 0;
  const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  // For ed a0 80 the length is 3 and high is 9f; a0 lies above it, so the surrogate U+D800 gives
  // 0.
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(k) & 0xc0) != 0x80) return 0;
  return length;
}

// Expects the length that Utf8Length gave for this position, not 0.
bool IsControl(std::string_view text, size_t at, size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7f;
  // U+0080 to U+009F are c2 80 to c2 9f; c2 a0, the no-break space, is no control character.
  return length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // An invalid byte has length 0 but is stepped over as 1, so the loop moves on and the next
    // byte is tried afresh: e2 41 becomes "\xe2A".
    const size_t length = Utf8Length(text, at), size = std::max<size_t>(length, 1);
    if (length > 0 && !IsControl(text, at, length)) {
      // Doubled so that a backslash in the text can't be taken for the start of an escape written
      // below.
      if (text[at] == '\\') shown += '\\';
      shown.append(text.substr(at, size));
    } else {
      // A two-byte control character is escaped byte by byte: c2 85 becomes "\xc2\x85".
      for (size_t k = at; k < at + size; ++k) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[k]));
        shown += escaped;
      }
    }
    at += size;
  }
  return shown;
}

namespace {

// Names must match the stored text exactly, not its Printable form.
bool IsSelected(const TLinkHistory& link, const TSelection& selection) {
  if (selection.Links.empty()) return true;
  return std::any_of(selection.Links.begin(), selection.Links.end(), [&](const std::string& name) {
    return name == link.Host || name == link.Target || name == LinkName(link);
  });
}

// The state of the last change at or before timeMs.
TLinkState StateAt(const TLinkHistory& link, int64_t timeMs) {
  // Needs Changes sorted by time. With changes at 100 and 200, time 200 finds the second, 150 the
  // first, and 50 none, which counts as not monitored.
  const auto after =
      std::upper_bound(link.Changes.begin(), link.Changes.end(), timeMs,
                       [](int64_t atMs, const TChange& change) { return atMs < change.TimeMs; });
  return after == link.Changes.begin() ? TLinkState::NotMonitored : std::prev(after)->State;
}

size_t NameWidth(const TLinkHistory& link) { return Width(Printable(LinkName(link))); }

}  // namespace

std::vector<const TLinkHistory*> SelectLinks(const THistoryBuilder& builder,
                                             const TSelection& selection) {
  std::vector<const TLinkHistory*> links;
  // Bound by reference, so that the pointers kept are to the builder's own links and not to a
  // copy.
  for (const auto& [name, link] : builder.Links()) {
    if (IsSelected(link, selection)) links.push_back(&link);
  }
  return links;
}

std::vector<TLinkRow> LinkRows(const std::vector<const TLinkHistory*>& links,
                               const TSelection& selection) {
  std::vector<TLinkRow> rows;
  for (const TLinkHistory* link : links) {
    const TLinkSummary summary = Summarise(*link, selection.FromMs, selection.ToMs);
    // A last time before the first marks a link with no record in the window; it gets no row.
    if (summary.LastMs < summary.FirstMs) continue;
    // A negative time means nothing is unconfirmed. One that begins after the row's last time is
    // dropped to -1 too, and WriteLinkEnd shows both as "-".
    const bool bUnconfirmed =
        link->UnconfirmedFromMs >= 0 && link->UnconfirmedFromMs <= summary.LastMs;
    rows.push_back({link, summary, StateAt(*link, summary.LastMs),
                    bUnconfirmed ? link->UnconfirmedFromMs : -1});
  }
  // Stable, so both groups keep the order the links came in.
  std::stable_partition(rows.begin(), rows.end(),
                        [](const TLinkRow& row) { return row.Summary.HasAvailability(); });
  return rows;
}

namespace {

// Both ends count: for a window from 100 to 200, an outage from 50 to 100 is in and one starting
// at 201 is out.
bool IsInWindow(const TOutage& outage, const TSelection& selection) {
  return outage.EndMs >= selection.FromMs && outage.StartMs <= selection.ToMs;
}

}  // namespace

std::vector<TOutageRow> OutageRows(const std::vector<const TLinkHistory*>& links,
                                   const TSelection& selection) {
  std::vector<TOutageRow> rows;
  for (const TLinkHistory* link : links) {
    for (const TOutage& outage : link->Outages) {
      if (IsInWindow(outage, selection)) rows.push_back({link, &outage});
    }
  }
  return rows;
}

// The order of the tests matters: the monitor's delta is looked at only for an outage that is
// neither open nor cut.
std::string DeltaNote(const TOutage& outage) {
  if (outage.bOpen) return "still down";
  if (outage.bCut && outage.CutBy == TCutBy::Stop) return "cut by a stop";
  if (outage.bCut && outage.CutBy == TCutBy::Silence) return "cut by silence";
  if (outage.bCut) return "cut by a restart";
  if (outage.bDeltaAgrees) return "agrees";
  // Has to precede the formatting, since FormatDuration would show a negative value as a duration
  // of 0.
  if (outage.MonitorDeltaS < 0) return "differs (monitor: unreadable)";
  return "differs (monitor: " + FormatDuration(outage.MonitorDeltaS * 1000) + ")";
}

namespace {

std::string TimeOrDash(int64_t timeMs) { return timeMs < 0 ? "-" : FormatLocalTime(timeMs); }

std::string SenderText(const TLinkHistory& link) {
  return link.Sender.empty() ? "-" : Printable(link.Sender);
}

size_t SenderWidth(const std::vector<TLinkRow>& rows) {
  // The length of the heading "sender", the least width of the column.
  size_t width = 6;
  for (const TLinkRow& row : rows) width = std::max(width, Width(SenderText(*row.Link)));
  return width;
}

// The columns after the last change, which came later: each row of the
// table before them reads as it always did.
void WriteLinkEnd(std::ostream& out, const TLinkRow& row, size_t senderWidth) {
  // 25 is the length of a time such as "2026-12-16T01:27:40+01:00", 13 that of "not monitored",
  // the longest state name.
  out << Pad(TimeOrDash(row.Summary.LastChangeMs), 25) << "  "
      << Pad(std::string(StateName(row.State)), 13) << "  "
      << Pad(SenderText(*row.Link), senderWidth) << "  " << TimeOrDash(row.UnconfirmedFromMs)
      << "\n";
}

}  // namespace

void WriteTable(std::ostream& out, const std::vector<TLinkRow>& rows) {
  size_t width = 4;
  for (const TLinkRow& row : rows) width = std::max(width, NameWidth(*row.Link));
  const size_t senderWidth = SenderWidth(rows);
  // The fixed headings set the widths used for the rows below: "availability%" 13, "outages" 7,
  // "down total" 10, "longest" 7. Change them together.
  out << Pad("link", width) << "  " << Pad("from", 25) << "  " << Pad("to", 25)
      << "  availability%  outages  down total  longest  not monitored  " << Pad("last change", 25)
      << "  state          " << Pad("sender", senderWidth) << "  unconfirmed since\n";
  for (const TLinkRow& row : rows) {
    const TLinkSummary& summary = row.Summary;
    out << Pad(Printable(LinkName(*row.Link)), width) << "  " << FormatLocalTime(summary.FirstMs)
        << "  " << FormatLocalTime(summary.LastMs) << "  "
        << Pad(summary.HasAvailability() ? Percent(summary.Availability()) : "n/a", 13) << "  "
        << Pad(std::to_string(summary.Outages), 7) << "  "
        << Pad(FormatDuration(summary.DownMs), 10) << "  "
        << Pad(FormatDuration(summary.LongestMs), 7) << "  "
        << Pad(FormatDuration(summary.NotMonitoredMs), 13) << "  ";
    WriteLinkEnd(out, row, senderWidth);
  }
  out << "Availability counts the monitored time only: each run from its start to its stop. A "
         "run with -s or marks is not monitored once it is silent for longer than its interval "
         "and a probe's time-out. One without them is silent while nothing changes: taken as "
         "unchanged up to its stop or the end of the log (unconfirmed since its last message), "
         "not monitored from its last message when it started again without a stop.\n";
}

void WriteOutages(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                  const TSelection& selection) {
  // Measured over all links given, even those whose outages all fall outside the window.
  size_t width = 4;
  for (const TLinkHistory* link : links) width = std::max(width, NameWidth(*link));
  out << Pad("link", width) << "  " << Pad("start", 25) << "  " << Pad("end", 25)
      << "  length       monitor's delta\n";
  for (const TLinkHistory* link : links) {
    const std::string name = Pad(Printable(LinkName(*link)), width);
    for (const TOutage& outage : link->Outages) {
      if (!IsInWindow(outage, selection)) continue;
      // Times and length are those of the whole outage, not clipped to the window.
      out << name << "  " << FormatLocalTime(outage.StartMs) << "  "
          << FormatLocalTime(outage.EndMs) << "  "
          << Pad(FormatDuration(outage.EndMs - outage.StartMs), 11) << "  " << DeltaNote(outage)
          << "\n";
    }
  }
}

}  // namespace history
