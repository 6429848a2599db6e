// Times and durations as the history program writes and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace history {

/// UTC milliseconds as the local date-time in ISO 8601 with its offset,
/// to the second: "2026-12-16T01:27:40+01:00".
std::string FormatLocalTime(int64_t timeMs);

/// A duration in the monitor's own form, leading units that are 0 left
/// out: "0s", "07s", "05m00s", "1d02h03m04s", "2w0d00h00m05s".
std::string FormatDuration(int64_t durationMs);

/// A time given on the command line: ISO 8601 with a zone, or local time
/// as "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS".
std::optional<int64_t> ParseCommandTime(std::string_view text);

}  // namespace history
