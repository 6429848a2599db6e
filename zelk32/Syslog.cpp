#include "Syslog.h"

#include <exception>

#include "Conventions.h"
#include "Formats.h"
#include "Platform.h"

namespace {
constexpr int32_t SyslogPort = 514;
}  // namespace

int16_t NextSyslogSeq(int16_t sequence) {
  return sequence == INT16_MAX ? 0 : static_cast<int16_t>(sequence + 1);
}

std::string SyslogLine(const tSyslogRec& record, const std::string& selfName,
                       const std::string& hostName, int16_t sequence) {
  return "<" + IntToStr(record.ID / 10000) + ">" + selfName + ":" + FormatPadded(sequence, 5) +
         " " + record.Msg + " H=\"" + hostName + "\" (ID=" + FormatPadded(record.ID, 5) + ")";
}

void PostSyslogMsg(tSyslogRec record, const std::string& Host) {
  const TCallDepthGuard depth;
  tLogRec log;
  log.StartTime = platform::Now();
  log.Trace = 100;
  try {
    // The number is used up even when the message never leaves.
    GlobalSettings.SyslogSeq = NextSyslogSeq(GlobalSettings.SyslogSeq);
    log.Trace = 200;
    const std::string line = SyslogLine(record, GlobalSettings.SelfName, GlobalSettings.HostName,
                                        GlobalSettings.SyslogSeq);
    const int32_t port = record.Port == 0 ? SyslogPort : record.Port;
    if (Host.empty()) {
      BroadcastUDPPacket(line, SyslogPort, 0, "zelk32.PostSyslogMsg:" + IntToStr(log.Trace));
    } else {
      UniticastUDPPacket(line, Host, port);
    }
    log.Trace = 400;
  } catch (const std::exception&) {
    // Posting is fire-and-forget: a failure is dropped without a report.
  }
}
