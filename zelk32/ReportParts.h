// The pure parts of the exception report and of the system queries whose
// figures it shows (texts, names and records built from given values), and
// whether a report is in progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform.h"
#include "Zelk32.h"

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

/// What the console is told, once, when reports cannot be written in the
/// folder, with the system's reason; and when they can be again.
std::string ReportsUnwritableText(const std::string& folder, const std::string& reason);
std::string ReportsWritableText(const std::string& folder);

/// Whether an exception report is being written on this thread: then a
/// datagram that fails is the report's own notice.
bool ReportInProgress();
