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
/// legend, and per link a table of its longest periods below, as aligned
/// text. Each timeline is an SVG of at most three paths, one per kind of
/// mark ("M<x> 8h<width>" per run); the down and not-monitored paths carry
/// in data-h, per run, "from,length[,count,total]": milliseconds in base 36,
/// from counted from the axis start (data-from of the timelines), count and
/// total only for merged periods. An inline script gives the hover text
/// from them. Nothing is loaded from elsewhere.
void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs);

}  // namespace history
