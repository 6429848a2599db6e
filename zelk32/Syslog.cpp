#include "Syslog.h"

#include <algorithm>
#include <exception>

#include "Conventions.h"
#include "Formats.h"
#include "MessageForms.h"

namespace {

constexpr size_t MaxHostLength = 253;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool ValidHost(const std::string& host) {
  if (host.empty() || host.size() > MaxHostLength || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), HostCharacter);
}

// Decimal digits only: no sign, no blanks, no leading "0x".
bool ValidPort(const std::string& text, int32_t& port) {
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int32_t value = std::stoi(text);
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool ParseSyslogServer(const std::string& text, std::string& host, int32_t& port) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  int32_t number = DefaultSyslogPort;
  if (!ValidHost(name)) return false;
  if (colon != std::string::npos && !ValidPort(text.substr(colon + 1), number)) return false;
  host = name;
  port = number;
  return true;
}

int32_t SendSyslogDatagram(const std::string& Data) {
  if (GlobalSettings.SyslogHost.empty()) return BroadcastUDPPacket(Data, DefaultSyslogPort, 0, "");
  return UniticastUDPPacket(Data, GlobalSettings.SyslogHost, GlobalSettings.SyslogPort);
}

int16_t NextSyslogSeq(int16_t sequence) {
  return sequence == INT16_MAX ? 0 : static_cast<int16_t>(sequence + 1);
}

std::string SyslogLine(const tSyslogRec& record, const std::string& selfName,
                       const std::string& hostName, int16_t sequence) {
  return MessageForms::SyslogMessage(IntToStr(record.ID / 10000), selfName,
                                     FormatPadded(sequence, 5), record.Msg, hostName,
                                     FormatPadded(record.ID, 5));
}

void PostSyslogMsg(tSyslogRec record, const std::string& Host) {
  const TCallDepthGuard depth;
  try {
    // The number is used up even when the message never leaves.
    GlobalSettings.SyslogSeq = NextSyslogSeq(GlobalSettings.SyslogSeq);
    const std::string line = SyslogLine(record, GlobalSettings.SelfName, GlobalSettings.HostName,
                                        GlobalSettings.SyslogSeq);
    const int32_t port = record.Port == 0 ? DefaultSyslogPort : record.Port;
    if (Host.empty()) {
      SendSyslogDatagram(line);
    } else {
      UniticastUDPPacket(line, Host, port);
    }
  } catch (const std::exception&) {
    // Posting is fire-and-forget: a failure is dropped without a report.
  }
}
