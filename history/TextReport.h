// The text outputs: a table of links, and the list of outages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "HistoryBuilder.h"

namespace history {

/// The window of time and the links that the outputs show.
struct TSelection {
  int64_t FromMs = INT64_MIN, ToMs = INT64_MAX;
  std::vector<std::string> Links;  ///< "HOST TARGET", a host or a target; empty for all
};

/// The links of the builder that the selection names, by name.
std::vector<const TLinkHistory*> SelectLinks(const THistoryBuilder& builder,
                                             const TSelection& selection);

/// A link as the outputs show it: its figures over the window.
struct TLinkRow {
  const TLinkHistory* Link = nullptr;
  TLinkSummary Summary;
  TLinkState State = TLinkState::NotMonitored;  ///< at the end of the window
  int64_t UnconfirmedFromMs = -1;  ///< of the link, when that time reaches into the window
};

/// The links with a record inside the window, by name, those without an
/// availability after the others.
std::vector<TLinkRow> LinkRows(const std::vector<const TLinkHistory*>& links,
                               const TSelection& selection);

/// An outage of a link that reaches into the window.
struct TOutageRow {
  const TLinkHistory* Link;
  const TOutage* Outage;
};

/// The outages that reach into the window, by link and then by time.
std::vector<TOutageRow> OutageRows(const std::vector<const TLinkHistory*>& links,
                                   const TSelection& selection);

/// One row per link: span, availability, outages, their total and longest
/// length, the time not monitored, the last change; then the state at the
/// end of the window, the sender, and since when the state is unconfirmed.
void WriteTable(std::ostream& out, const std::vector<TLinkRow>& rows);

/// One row per outage of the links that reaches into the window: start,
/// end, length, and whether the monitor's own Link change delta= agrees.
void WriteOutages(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                  const TSelection& selection);

/// "HOST TARGET".
std::string LinkName(const TLinkHistory& link);

/// "up", "down" or "not monitored".
std::string_view StateName(TLinkState state);

/// text with spaces after it up to width characters (of UTF-8).
std::string Pad(std::string text, size_t width);

/// Per cent with three decimals, "99.584".
std::string Percent(double value);

/// "agrees", "differs (monitor: 12s)", "still down", "cut by a restart",
/// "cut by a stop" or "cut by silence".
std::string DeltaNote(const TOutage& outage);

/// The length of the UTF-8 sequence of one character at text[at], 0 when
/// the bytes there are none (a stray byte, an overlong form, a surrogate,
/// beyond U+10FFFF, cut short).
size_t Utf8Length(std::string_view text, size_t at);

/// Whether the character of `length` bytes at text[at] is a control
/// character: C0, DEL or C1.
bool IsControl(std::string_view text, size_t at, size_t length);

/// Outside text (host names, targets, senders, lines) as a terminal may
/// show it: control characters (C0 with ESC, DEL, C1) and bytes that are
/// not UTF-8 as "\xHH" for each byte, a backslash as "\\", the rest as it is.
std::string Printable(std::string_view text);

}  // namespace history
