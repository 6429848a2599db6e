/*
 * Builds the texts of the announcement, the start, stop and mark messages and the syslog line by
 * joining fixed pieces with the caller's values, and converts durations to text and back.
 * Formatting and parsing walk the same unit table, so a change to it alters both what is written
 * and what is read. Nothing is kept between calls.
 */
#include "MessageForms.h"

#include <cstdio>

namespace MessageForms {
namespace {

struct TDurationUnit {
  char Letter;
  int Digits;  // at least, zeros before
  int64_t Seconds;
};
// Must run from the largest unit to the smallest: FormatDuration matches its input to the entries
// by index, and ParseDuration accepts letters in this order only.
constexpr TDurationUnit DurationUnits[5] = {
    {'w', 1, 604800}, {'d', 1, 86400}, {'h', 2, 3600}, {'m', 2, 60}, {'s', 2, 1}};

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

std::string Announcement(std::string_view target, std::string_view bytes) {
  return Joined({AnnouncementStart, target, AnnouncementWith, bytes, AnnouncementEnd});
}

std::string StartedMessage(std::string_view version) {
  return Joined({StartedStart, version, StartedEnd});
}

std::string StoppedMessage(std::string_view version) {
  return Joined({StartedStart, version, StoppedEnd});
}

std::string MarkMessage(std::string_view target, bool bUp, std::string_view delta,
                        std::string_view intervalSeconds) {
  return Joined({target, MarkIs, bUp ? UpWord : DownWord, MarkDeltaField, delta, MarkIntervalField,
                 intervalSeconds, MarkEnd});
}

std::string SyslogMessage(std::string_view priority, std::string_view tag,
                          std::string_view sequence, std::string_view message,
                          std::string_view host, std::string_view id) {
  return Joined(
      {"<", priority, ">", tag, ":", sequence, " ", message, HostField, host, IdField, id, ")"});
}

std::string FormatDuration(const int64_t (&units)[5], bool bSkipLeadingZeros) {
  std::string text;
  bool bEarlierNonZero = false;
  char piece[32];
  for (size_t i = 0; i < 5; ++i) {
    if (units[i] > 0 || !bSkipLeadingZeros || bEarlierNonZero) {
      // The precision pads with zeros but never cuts digits: 5 minutes give "05m".
      std::snprintf(piece, sizeof piece, "%.*lld%c", DurationUnits[i].Digits,
                    static_cast<long long>(units[i]), DurationUnits[i].Letter);
      text += piece;
    }
    // Once a unit is non-zero the later ones are written even when zero, so 1 day and 5 minutes
    // read "1d00h05m00s".
    bEarlierNonZero = bEarlierNonZero || units[i] != 0;
  }
  return text.empty() ? "0s" : text;
}

std::string FormatDurationSeconds(int64_t seconds) {
  // 90061 seconds split into 0, 1, 1, 1, 1 and read "1d01h01m01s".
  const int64_t units[5] = {seconds / 604800, seconds / 86400 % 7, seconds / 3600 % 24,
                            seconds / 60 % 60, seconds % 60};
  return FormatDuration(units, true);
}

int64_t ParseDuration(std::string_view text) {
  const char *at = text.data(), *const end = at + text.size();
  int64_t total = 0;
  size_t unit = 0;
  while (at != end) {
    const char *const digits = at;
    uint64_t value = 0;  // unsigned: a longer run of digits wraps, and is refused below
    // A character below '0' wraps to a large unsigned value, so the single comparison refuses both
    // sides of the digits.
    for (unsigned digit; at != end && (digit = static_cast<unsigned char>(*at) - '0') <= 9; ++at)
      value = value * 10 + digit;
    // Nine digits at most keep the value exact and its product with the week's seconds far inside
    // int64_t.
    if (at == digits || at - digits > 9 || at == end) return -1;
    while (unit < 5 && DurationUnits[unit].Letter != *at) ++unit;
    // The unit index never goes back, so a repeated or misplaced letter ends here, as the 'h' in
    // "5m1h" does.
    if (unit == 5) return -1;
    total += static_cast<int64_t>(value) * DurationUnits[unit++].Seconds;
    ++at;
  }
  // Only a final 's' brings the index to 5: "1h30s" is 3630, while "1h" and an empty text give -1.
  return unit == 5 ? total : -1;
}

}  // namespace MessageForms
