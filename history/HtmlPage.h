// The page: one self-contained HTML file with a timeline per link.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "LinkHistory.h"
#include "TextReport.h"

namespace history {

/// The width of the time axis in pixels; periods shorter than a pixel are
/// merged into the mark of that pixel, an outage winning over the rest.
inline constexpr int AxisWidth = 1000;

/// The table below the timelines lists at most this many outages of a link,
/// and as many times not monitored: the longest, saying how many are left out.
inline constexpr size_t MaxListed = 25;

/// Writes the page: links sorted worst first on one shared time axis, a
/// legend, and per link a table of its longest periods below.
void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs);

}  // namespace history
