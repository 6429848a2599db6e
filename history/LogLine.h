// One stored line of the monitor's messages, as the receivers and the
// journal keep them: which form it has and what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace history {

enum class TLineForm : uint8_t { Unknown, Rsyslog, SyslogNg, Journal };

enum class TMessageKind : uint8_t {
  Malformed,     // none of the forms, or a monitor's message whose fields do not read
  Other,         // a form we know holding nothing about a link (statistics, journal notes)
  Start,         // a run begins (the start message, or the banner in the journal)
  Announcement,  // "pinging TARGET with 96 bytes of data..."
  Up,
  Down,
  Failure,       // a probe failed
  ReportNotice,  // an exception report was written
  Stop,          // the run ends: the stop message
  Mark           // "TARGET is still Up." (or Down): the state confirmed, nothing changed
};

/// What one line says. The views point into the line that was read.
struct TLogLine {
  TLineForm Form = TLineForm::Unknown;
  TMessageKind Kind = TMessageKind::Malformed;
  bool bWholeSeconds = true;  ///< the time stamp carries no fraction of a second
  bool bMarkUp = false;       ///< the state a mark confirms
  int Sequence = -1;          ///< the message's number in its run; -1 when it has none
  int64_t TimeMs = 0;         ///< UTC milliseconds since 1970
  int64_t ProbeMs = 0;        ///< Time= of a state line
  int64_t MarkIntervalS = 0;  ///< Mark interval= of a mark
  std::string_view Delta;     ///< the text of Link change delta= of a state line or a mark
  std::string_view Sender;    ///< the sender's address; the journal's host
  std::string_view HostName;  ///< H="..." of a syslog message; the journal's host
  std::string_view Process;   ///< the journal's "vorlind[PID]"; empty in syslog forms
  std::string_view Target;    ///< of a state line, a mark or an announcement
  std::string_view Message;   ///< everything after the sender
  /// The delta in seconds; -1 when it does not read.
  int64_t DeltaSeconds() const;
  /// Every field alike, the texts by their bytes.
  bool operator==(const TLogLine&) const = default;
  /// An Up line, or a mark of Up.
  bool IsUp() const { return Kind == TMessageKind::Up || (Kind == TMessageKind::Mark && bMarkUp); }
};

/// The machine a message is of: its H="..." or else its address.
inline std::string_view MachineOf(const TLogLine& line) {
  return line.HostName.empty() ? line.Sender : line.HostName;
}

/// The minute of the last stamp read ("YYYY-MM-DDTHH:MM") with its
/// milliseconds since 1970, so that the lines of one minute convert their
/// date once: a file holds thousands of lines a minute, and the date's
/// conversion was a seventh of the reading. Only a minute that read is
/// kept (bValid), so a hit gives what the conversion would: any bytes,
/// NUL bytes included, read the same with or without it.
struct TStampCache {
  bool bValid = false;
  char Minute[16] = {};
  int64_t MinuteMs = 0;
};

/// Reads one line (without its line end) into `into`, every field of it.
/// Never throws; a line it cannot read comes back with Kind Malformed.
/// `stamps` holds the last minute read; the result does not depend on it.
void ReadLogLine(std::string_view line, TLogLine& into, TStampCache& stamps);
/// The same by the reading of every form alone, without a minute kept and
/// without the reader of the monitor's state lines at their fixed places,
/// which must give what it gives.
void ReadLogLine(std::string_view line, TLogLine& into);

/// The reading of every form alone, as a value.
TLogLine ParseLogLine(std::string_view line);

/// An RFC 3339 / ISO 8601 date-time with a zone (Z, +HH:MM or +HHMM) as UTC
/// milliseconds; sets bWholeSeconds when it has no fraction. Empty for
/// anything else, a zone it does not know included.
std::optional<int64_t> ParseZonedTime(std::string_view text, bool& bWholeSeconds);

/// The monitor's duration text ("1d02h03m04s", "2w0d00h00m05s", "11s") in
/// seconds; -1 when it does not read.
int64_t ParseMonitorDuration(std::string_view text);

inline int64_t TLogLine::DeltaSeconds() const { return ParseMonitorDuration(Delta); }

}  // namespace history
