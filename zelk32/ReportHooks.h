// The exception report and the system queries split into pure parts, and
// the few seams through which tests replace the clock, the tones, the
// system figures or make the report's own work fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform.h"
#include "Zelk32.h"

// ---- Pure parts ------------------------------------------------------------

/// The up time for a tick count: "<weeks>w<days>d<hh>h<mm>m<ss>s", the
/// ticks, and the whole seconds in days.
tMachineUpTime UpTimeFromTicks(uint32_t ticks);

/// The record's figures from the system's: Used = Total - Avail and Pct the
/// available share in percent (0 for a total of 0); Valid is set.
tMemoryStatus MemoryStatusFromSystem(const platform::TMemoryFigures& system);

/// Called with each trace number the report text reaches.
using TTraceCheckpoint = std::function<void(int32_t trace)>;

/// The eighteen CRLF-ended lines of a report, values inserted unchanged.
std::string ExceptionReportText(const tExceptionRec& record, const tGlobalSettings& settings,
                                double dateTime, const tMachineUpTime& upTime,
                                const tMemoryStatus& memory,
                                const TTraceCheckpoint& checkpoint = {});

/// The pattern (the default one when empty) with its first "{selfname}" and
/// then its first "{timestamp}" replaced.
std::string ExceptionReportFileName(const std::string& pattern, const std::string& selfName,
                                    const std::string& timestamp);

/// The syslog notice that announces a report file.
tSyslogRec ExceptionNotice(const tExceptionRec& record, const std::string& fileName,
                           const tGlobalSettings& settings);

/// Whether an exception report is being written on this thread: then a
/// datagram that fails is the report's own notice.
bool ReportInProgress();

// ---- Test seams ------------------------------------------------------------
// Empty means the real thing. Tests set them and clear them again.

namespace reporthooks {

/// The local date-time the report reads.
extern std::function<double()> Now;
/// Sounds one tone of the report.
extern std::function<void(uint32_t frequency, uint32_t durationMs)> Beep;
/// Called at each trace checkpoint of the report's own work; may throw.
extern std::function<void(int32_t trace)> Checkpoint;
/// The system's memory figures for GetMemoryStatus; may throw.
extern std::function<void(platform::TMemoryFigures& system)> MemoryStatus;
/// The tick count for MachineUpTime; may throw.
extern std::function<uint32_t()> TickCount;

}  // namespace reporthooks
