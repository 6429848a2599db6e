// The page: one self-contained HTML file with a timeline per link.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "LinkHistory.h"
#include "TextReport.h"

namespace history {

/// The width of the time axis in pixels.
inline constexpr int AxisWidth = 1000;

/// The height of a timeline: a pixel column's down and not-monitored
/// shares of its time are drawn as bars of 1/ShadeHeight steps, at least
/// ShadeMinimum steps high however small the share, so that an outage
/// shorter than a pixel shows, as little.
inline constexpr int ShadeHeight = 18;
inline constexpr int ShadeMinimum = 3;

/// The table below the timelines lists at most this many outages of a link,
/// and as many times not monitored: the longest, saying how many are left out.
inline constexpr size_t MaxListed = 25;

/// A link's figures as the page writes them beside its timeline.
struct TLinkFigures {
  std::string Availability;     ///< "99.571 %", or "n/a" without monitored time
  std::string Outages;          ///< "1 outage", "12 outages"
  std::string Down;             ///< "down 1h02m03s"
  std::string Longest;          ///< "longest 20m00s", "longest –" without outages
  std::string NotMonitored;     ///< "not monitored 05m00s"
  std::string Repair;           ///< "MTTR 05m10s", "MTTR –"
  std::string BetweenFailures;  ///< "MTBF 3d04h00m00s", "MTBF –"
  std::string State;            ///< "Down since TIME", with ", unconfirmed since TIME" when so
};

/// The figures of the link over the window that gave the summary; its
/// state is the one at atMs (the end of the window).
TLinkFigures FiguresOf(const TLinkHistory& link, const TLinkSummary& summary, int64_t atMs);

/// "Up since TIME", "Down since TIME", "Not monitored since TIME" (the
/// last change at or before atMs), and ", unconfirmed since TIME" when the
/// link is taken as unchanged from before atMs; "No record" before its first change.
std::string StateText(const TLinkHistory& link, int64_t atMs);

/// Writes the page. Links with monitored time come first, worst
/// availability first, then those without ("n/a"); the times are those of
/// the local zone, named, throughout. Per link: its name, sender and
/// figures as text, a timeline of AxisWidth pixels in which each pixel
/// column shows the shares of its time down and not monitored as bars from
/// the top (a share, however small, at least one step high), a strip of
/// its availability per local day (per hour for a span of up to three
/// days), and below all a table of its longest periods as aligned text.
///
/// The hover text comes from data in the page, read by an inline script:
/// on the timelines' div data-from, data-to (the axis in UTC ms),
/// data-width, data-z (the zone: "from:offset_minutes" per span, from in
/// base 36 ms after data-from) and data-b (the periods' starts, base 36
/// ms after data-from); on each timeline data-d and data-m, the runs of
/// pixels holding outages and times not monitored, "x,width,from,length
/// [,count,total]" (x and width in pixels, the rest base 36 ms, from
/// after data-from; count and total for merged periods), and data-c, the
/// link's recorded span "from,length"; on each strip data-a, per period,
/// the per cent not available in thousandths, base 36 ("" for 100 %, "-"
/// for no monitored time). A field filters the links by name. Nothing is
/// loaded from elsewhere (its Content-Security-Policy allows nothing).
/// Without links it writes a page that says that nothing was read.
void WriteHtmlPage(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                   const TSelection& selection, int64_t recordFromMs, int64_t recordToMs);

}  // namespace history
