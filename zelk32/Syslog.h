// The syslog line, apart from its sending.
#pragma once

#include <cstdint>
#include <string>

#include "Zelk32.h"

/// The sequence number after sequence: one more, and 0 after 32767.
int16_t NextSyslogSeq(int16_t sequence);

/// The line for the record: "<" ID div 10000 ">" selfName ":" the sequence
/// with at least five digits, " " Msg " H=\"" hostName "\" (ID=" the ID with
/// at least five digits ")". No line end.
std::string SyslogLine(const tSyslogRec& record, const std::string& selfName,
                       const std::string& hostName, int16_t sequence);
