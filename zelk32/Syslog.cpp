#include "Syslog.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "Conventions.h"
#include "Formats.h"
#include "KeptDatagram.h"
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
  // At most five digits reach std::stoi, so it cannot overflow; 99999 converts and then fails the
  // range test.
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int32_t value = std::stoi(text);
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// The stop message: the record while it is kept, and two datagrams of it,
// one ready for the handler of a request to stop while the other is filled
// in. The handler interrupts the program's one thread and never returns to
// it, so a datagram is never changed while it is sent.
tSyslogRec KeptStop;
bool bStopKept = false;
TKeptDatagram StopDatagrams[2];
std::atomic<int> ReadyStop{-1};  // the index of the datagram ready, -1 none
static_assert(std::atomic<int>::is_always_lock_free);

bool IsKeptStop(const tSyslogRec& record) {
  return bStopKept && record.ID == KeptStop.ID && record.Msg == KeptStop.Msg;
}

// The server of the settings, as the last message to it found it (a name is
// resolved by the sending, never for the stop alone); or a broadcast from
// each local address, as BroadcastUDPPacket sends it.
void RouteStop(TKeptDatagram& datagram) {
  datagram.RouteCount = 0;
  TKeptDatagram::TRoute route;
  if (!GlobalSettings.SyslogHost.empty()) {
    if (!LastUnicastAddress(GlobalSettings.SyslogHost, route.To.IPv4)) return;
    route.To.Port = static_cast<uint16_t>(GlobalSettings.SyslogPort);
    datagram.AddRoute(route);
    return;
  }
  route.To.IPv4 = {{255, 255, 255, 255}};
  route.To.Port = DefaultSyslogPort;
  route.bBroadcast = true;
  route.bBound = true;
  for (const std::string& address : TIdStack().LocalAddresses()) {
    if (ParseDottedIPv4(address, route.From)) datagram.AddRoute(route);
  }
}

// Without memory or a list of addresses, the datagram ready before stays.
void RenumberKeptStop(int16_t sequence) {
  if (!bStopKept) return;
  try {
    const int spare = ReadyStop.load() == 0 ? 1 : 0;
    TKeptDatagram& datagram = StopDatagrams[spare];
    if (!datagram.SetBytes(
            SyslogLine(KeptStop, GlobalSettings.SelfName, GlobalSettings.HostName, sequence)))
      return;
    RouteStop(datagram);
    ReadyStop.store(spare);
  } catch (const std::exception&) {
  }
}

void LetKeptStopGo() {
  ReadyStop.store(-1);
  bStopKept = false;
}

}  // namespace

void KeepStopMessage(const tSyslogRec& record) {
  LetKeptStopGo();
  KeptStop = record;
  bStopKept = true;
  RenumberKeptStop(NextSyslogSeq(GlobalSettings.SyslogSeq));
}

void SendKeptStopMessage() {
  const int ready = ReadyStop.exchange(-1);
  if (ready >= 0) SendKeptDatagram(StopDatagrams[ready]);
}

bool ParseSyslogServer(const std::string& text, std::string& host, int32_t& port) {
  const size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text. "host:" fails on its empty
  // port, and a second colon fails the digits test.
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
  // The maximum is tested first because 32768 does not fit int16_t.
  return sequence == INT16_MAX ? 0 : static_cast<int16_t>(sequence + 1);
}

std::string SyslogLine(const tSyslogRec& record, const std::string& selfName,
                       const std::string& hostName, int16_t sequence) {
  return MessageForms::SyslogMessage(IntToStr(record.ID / 10000), selfName,
                                     FormatPadded(sequence, 5), record.Msg, hostName,
                                     FormatPadded(record.ID, 5));
}

// The kept stop message is numbered after each message before that goes out,
// so that a request to stop during its sending takes the next number; a
// server's name resolved by the sending gives the stop its address after it.
void PostSyslogMsg(tSyslogRec record, const std::string& Host) {
  const TCallDepthGuard depth;
  const bool bStop = IsKeptStop(record);
  try {
    // The number is used up even when the message never leaves.
    GlobalSettings.SyslogSeq = NextSyslogSeq(GlobalSettings.SyslogSeq);
    if (!bStop) RenumberKeptStop(NextSyslogSeq(GlobalSettings.SyslogSeq));
    const std::string line = SyslogLine(record, GlobalSettings.SelfName, GlobalSettings.HostName,
                                        GlobalSettings.SyslogSeq);
    const int32_t port = record.Port == 0 ? DefaultSyslogPort : record.Port;
    if (Host.empty()) {
      SendSyslogDatagram(line);
    } else {
      UniticastUDPPacket(line, Host, port);
    }
    if (!bStop && !GlobalSettings.SyslogHost.empty())
      RenumberKeptStop(NextSyslogSeq(GlobalSettings.SyslogSeq));
  } catch (const std::exception&) {
    // Posting is fire-and-forget: a failure is dropped without a report.
  }
  if (bStop) LetKeptStopGo();
}
