// The link's state for Prometheus: a file in the text exposition format that
// node_exporter's textfile collector serves, replaced whole after every
// probe. What is written, and under which name; the run's side is in
// LinkMonitor.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The environment variable that names the folder of the file.
inline constexpr const char* TextfileFolderVariable = "VORLIND_TEXTFILE";

/// What the file tells of a run at one moment. Moments are seconds since
/// 1970-01-01 00:00 UTC; durations are seconds.
struct TLinkMetrics {
  std::string Target;   ///< as given on the command line
  std::string Address;  ///< of the last completed probe; empty before one
  std::string Host;     ///< the computer's name
  /// A probe has completed: the link's state, its last change and the last
  /// probe's time are known.
  bool bProbeCompleted = false;
  /// The last probe failed, so the link's state is unknown until the next
  /// one completes.
  bool bLastProbeFailed = false;
  bool bLinkUp = false;
  double LastChangeSeconds = 0.0;         ///< the moment of the last change's line
  double LastProbeDurationSeconds = 0.0;  ///< its line's Time=
  double StartSeconds = 0.0;
  int64_t Sent = 0, Answered = 0, Lost = 0, Failed = 0;
};

/// The exposition text: a HELP and a TYPE line and one sample per metric, the
/// three labels on every sample. The link's state is left out while it is
/// unknown, its last change and the last probe's time until a probe has
/// completed; the counters and the start are always there.
std::string ExpositionText(const TLinkMetrics& metrics);

/// A label value as the format quotes it: backslash, double quote and line
/// feed escaped, every byte that is not part of valid UTF-8 as U+FFFD.
std::string LabelValue(std::string_view text);

/// The file's name for a target: "vorlind_" + the target encoded + ".prom".
/// Letters, digits, '.', '-' and '_' stand as they are; every other byte,
/// '%' included, is '%' and two upper-case hexadecimal digits, so the name
/// holds no separator or control character and decodes back to the target
/// ("2001:db8::2" is "vorlind_2001%3Adb8%3A%3A2.prom"). A name that would be
/// longer than 200 bytes keeps its beginning, cut before a '%' triplet, and
/// ends in '~' and sixteen hexadecimal digits of a hash of the whole target
/// instead ('~' is encoded elsewhere), so that it leaves room for the
/// temporary name and still names one target.
std::string TextfileName(std::string_view target);

/// The moment of a local date-time (days since 1899-12-30) whose local time
/// is utcOffsetSeconds ahead of UTC, in seconds since 1970 UTC.
double UnixSeconds(double localDateTime, int32_t utcOffsetSeconds);

/// What a run keeps for its file.
struct TTextfileExport {
  std::string Folder;  ///< empty: no file is written
  std::string Path;
  bool bUnwritableTold = false;
  TLinkMetrics Metrics;
};
