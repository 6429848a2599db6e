// The monitor's messages as it writes them, in one place: the monitor's
// writers build them here, and vorlind-history reads them back by the same
// identifiers, markers and duration text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MessageForms {

/// The program's name as it tags its syslog messages ("VORLIND:00002").
inline constexpr std::string_view Tag = "VORLIND";

/// The message identifiers, the last field of every syslog message; its
/// priority is the identifier divided by 10000.
inline constexpr int32_t IdStarted = 71001, IdUp = 20000, IdDown = 0, IdProbeFailed = 10000,
                         IdReportNotice = 5003, IdStopped = 71002, IdMark = 60000;

/// A state line: "TARGET is Up. Bytes Rx=72. Time=0ms. Link change
/// delta=11s." or "TARGET is Down. Time=5,004ms. Link change delta=11s.":
/// the target, StateIs, UpState and the byte count or DownState, FieldsApart,
/// TimeField, the time, DeltaField, the delta and StateEnd.
inline constexpr std::string_view StateIs = " is ", UpState = "Up. Bytes Rx=", DownState = "Down",
                                  FieldsApart = ". ", TimeField = "Time=",
                                  DeltaField = "ms. Link change delta=", StateEnd = ".";
/// What follows the target of an Up line, and of a Down line, as a reader looks for it.
inline constexpr std::string_view UpMarker = " is Up. Bytes Rx=", DownMarker = " is Down. ";
static_assert(UpMarker.substr(0, StateIs.size()) == StateIs &&
              UpMarker.substr(StateIs.size()) == UpState);
static_assert(DownMarker.substr(0, StateIs.size()) == StateIs &&
              DownMarker.substr(StateIs.size(), DownState.size()) == DownState &&
              DownMarker.substr(StateIs.size() + DownState.size()) == FieldsApart);

/// A mark, posted with VORLIND_MARK=SECONDS when nothing else was posted
/// for that long: "TARGET is still Up. Link change delta=01h05m00s. Mark
/// interval=300s." (or "is still Down"): the target, MarkIs, UpWord or
/// DownWord, MarkDeltaField, the delta, MarkIntervalField, the seconds and MarkEnd.
inline constexpr std::string_view MarkIs = " is still ", UpWord = "Up", DownWord = "Down",
                                  MarkDeltaField = ". Link change delta=",
                                  MarkIntervalField = ". Mark interval=", MarkEnd = "s.";
static_assert(UpState.substr(0, UpWord.size()) == UpWord && DownState == DownWord);

/// The announcement: "pinging TARGET with 96 bytes of data...".
inline constexpr std::string_view AnnouncementStart = "pinging ", AnnouncementWith = " with ",
                                  AnnouncementEnd = " bytes of data...";

/// The console's banner "Vorlind vVERSION", the start message "VORLIND.EXE
/// vVERSION Started.", the stop message "VORLIND.EXE vVERSION Stopped." and the start of a
/// failure's console line "main():TRACE MESSAGE". The banner's start is also a literal, for a
/// banner that needs no memory of its own.
#define VORLIND_BANNER_START "Vorlind v"
inline constexpr std::string_view BannerStart = VORLIND_BANNER_START,
                                  StartedStart = "VORLIND.EXE v", StartedEnd = " Started.",
                                  StoppedEnd = " Stopped.", FailureLineStart = "main():";

/// The console's statistics at the end of a series begin "Ping statistics
/// for TARGET:", the last a run prints of its link.
inline constexpr std::string_view StatisticsStart = "Ping statistics for ";

/// A failed command of a change (VORLIND_EXEC): its message begins with
/// CommandFailureStart, and its failure line and report carry the step
/// CommandStep ("main():1700 The command of VORLIND_EXEC for message ...").
inline constexpr std::string_view CommandFailureStart = "The command of VORLIND_EXEC ",
                                  CommandStep = "1700";

/// The end of every syslog message: ` H="HOST" (ID=NNNNN)`.
inline constexpr std::string_view HostField = " H=\"", IdField = "\" (ID=";

/// "pinging TARGET with BYTES bytes of data...".
std::string Announcement(std::string_view target, std::string_view bytes);

/// "VORLIND.EXE vVERSION Started.".
std::string StartedMessage(std::string_view version);

/// "VORLIND.EXE vVERSION Stopped.".
std::string StoppedMessage(std::string_view version);

/// "TARGET is still Up. Link change delta=DELTA. Mark interval=SECONDSs."
/// (or "is still Down"), the delta as the state lines write it.
std::string MarkMessage(std::string_view target, bool bUp, std::string_view delta,
                        std::string_view intervalSeconds);

/// "<PRIORITY>TAG:SEQUENCE MESSAGE H="HOST" (ID=ID)", each number as text already.
std::string SyslogMessage(std::string_view priority, std::string_view tag,
                          std::string_view sequence, std::string_view message,
                          std::string_view host, std::string_view id);

/// A duration as the monitor writes it: weeks, days, hours, minutes and
/// seconds, each with its letter ("2w0d00h00m05s"); with bSkipLeadingZeros
/// the units before the first that is not 0 are left out ("1d02h03m04s",
/// "11s"), and nothing but zeros is "0s".
std::string FormatDuration(const int64_t (&units)[5], bool bSkipLeadingZeros);

/// The same as seconds, for whole seconds.
std::string FormatDurationSeconds(int64_t seconds);

/// The monitor's duration text in seconds: groups of up to 9 digits and a
/// unit, each unit at most once and in order, the seconds last; -1 when it
/// does not read.
int64_t ParseDuration(std::string_view text);

}  // namespace MessageForms
