// The table and the outage list for scripts: csv or json, every column of
// the text and the figures behind it.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "TextReport.h"

namespace history {

enum class TFormat : uint8_t { Text, Csv, Json };

/// The table of links as csv (a header row, then a row per link; RFC 4180:
/// fields quoted where they hold a comma, a quote or a line end, rows ended
/// by CR LF) or as one json object, {"links": [{...}, ...]}. Times come
/// twice, as local ISO 8601 with the offset ("from") and as milliseconds
/// since 1970 ("from_ms"); durations in seconds ("longest_s"); what is
/// unknown or does not apply is null in json, empty in csv.
void WriteTableData(std::ostream& out, const std::vector<TLinkRow>& rows, TFormat format);

/// The outage list in the same way, {"outages": [{...}, ...]} in json.
void WriteOutagesData(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                      const TSelection& selection, TFormat format);

/// text as the inside of a json string: quotes, backslashes and control
/// characters escaped ("\u001b"), each byte that is not UTF-8 as U+FFFD.
std::string JsonText(std::string_view text);

/// text as a csv field: quoted, its quotes doubled, where it holds a
/// comma, a quote, CR or LF; else as it is.
std::string CsvField(std::string_view text);

}  // namespace history
