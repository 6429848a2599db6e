// The syslog line, apart from its sending, and the stop message kept ready
// for a request to stop.
#pragma once

#include <cstdint>
#include <string>

#include "IdStack.h"
#include "Zelk32.h"

/// The sequence number after sequence: one more, and 0 after 32767.
int16_t NextSyslogSeq(int16_t sequence);

/// The line for the record: "<" ID div 10000 ">" selfName ":" the sequence
/// with at least five digits, " " Msg " H=\"" hostName "\" (ID=" the ID with
/// at least five digits ")". No line end.
std::string SyslogLine(const tSyslogRec& record, const std::string& selfName,
                       const std::string& hostName, int16_t sequence);

/// Keeps the record, the program's stop message, ready for a request to
/// stop: from now on it is numbered with the sequence number after the last
/// message posted and goes where the messages go (the syslog server of the
/// settings, or a broadcast from each local address), so that
/// SendKeptStopMessage can send it. Posting the record itself sends it once
/// and lets it go.
void KeepStopMessage(const tSyslogRec& record);

/// Sends the kept stop message, when one is kept, and lets it go. Only
/// system calls on memory prepared beforehand: safe in a signal handler.
void SendKeptStopMessage();

/// The address that the last unicast to host went to; false when none has
/// gone there yet.
bool LastUnicastAddress(const std::string& host, TIdIPv4& address);
