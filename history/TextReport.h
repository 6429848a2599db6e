// The text outputs: a table of links, and the list of outages.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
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

/// One row per link: span, availability, outages, their total and longest
/// length, and the last change.
void WriteTable(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                const TSelection& selection);

/// One row per outage: start, end, length, and whether the monitor's own
/// Link change delta= agrees.
void WriteOutages(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                  const TSelection& selection);

/// "HOST TARGET".
std::string LinkName(const TLinkHistory& link);

/// text with spaces after it up to width characters.
std::string Pad(std::string text, size_t width);

/// Per cent with three decimals, "99.584".
std::string Percent(double value);

/// "agrees", "differs (monitor: 12s)", "still down" or "cut by a restart".
std::string DeltaNote(const TOutage& outage);

}  // namespace history
