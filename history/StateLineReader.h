// The monitor's Up and Down lines as rsyslog stores them, read at their
// fixed places: nine lines in ten of a record with -s lines have this
// one form.
#pragma once

#include <cstddef>
#include <string_view>

#include "LogLine.h"

namespace history {

/// Reads `line` into `into` when it is an Up or Down line in the form the
/// monitor sends and rsyslog stores ("STAMP SENDER <P>VORLIND:NNNNN TARGET
/// is Up. Bytes Rx=72. Time=1ms. Link change delta=11s. H="HOST"
/// (ID=20000)"): a stamp with microseconds and a zone +HH:MM in the minute
/// `stamps` holds, a sender, target and delta without spaces. Gives
/// exactly what ReadLogLine's reading of every form gives for that line,
/// and true; false, with `into` unspecified, for any other line.
bool ReadRsyslogStateLine(std::string_view line, TLogLine& into, const TStampCache& stamps);
/// The same for the line that starts at `at` and ends at the first '\n'
/// before `end`, found as it is read: its size without the '\n' when it
/// is such a line, read into `into`; 0 otherwise (a line not whole before
/// `end` included), with `into` unspecified. Reads nothing at or past `end`.
size_t ReadRsyslogStateLine(const char* at, const char* end, TLogLine& into,
                            const TStampCache& stamps);

}  // namespace history
