// The page: one self-contained HTML file with a timeline per link.
#pragma once

#include <ostream>
#include <vector>

#include "LinkHistory.h"
#include "TextReport.h"

namespace history {

/// The width of the time axis in pixels; periods shorter than a pixel are
/// merged into the mark of that pixel, an outage winning over the rest.
inline constexpr int AxisWidth = 1000;

/// Writes the page: links sorted worst first on one shared time axis, a
/// legend, and a table of every period of every link below.
void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs);

}  // namespace history
