#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "Conventions.h"
#include "IdException.h"
#include "IdStack.h"
#include "IdUDPClient.h"
#include "LibraryEnvironment.h"
#include "ReportParts.h"
#include "Syslog.h"
#include "Zelk32.h"

namespace {

constexpr const char* UnreachableNetwork = "10051";
constexpr int NoDescriptorLeft = 10024, NoBufferSpace = 10055;
constexpr const char* SendShortageText =
    "Syslog messages cannot be sent: the system has no socket, buffer or memory to spare. "
    "They are lost while this lasts; this is told once.\r\n";
constexpr const char* SendRefusalText =
    "Syslog messages cannot be sent: the system refuses them (a sandbox or a firewall). "
    "They are lost while this lasts; this is told once.\r\n";

// The system's number for the failure, 0 when it has none.
int LastErrorOf(const std::exception& failure) {
  if (const auto* invalid = dynamic_cast<const EIdInvalidSocket*>(&failure))
    return invalid->LastError;
  if (const auto* socketError = dynamic_cast<const EIdSocketError*>(&failure))
    return socketError->LastError;
  return 0;
}

// The socket, the list of addresses or the send refused: EACCES and EPERM,
// as a seccomp filter, an AppArmor or SELinux rule or a firewall answers.
bool ForRefusal(const std::exception& failure) { return LastErrorOf(failure) == Id_WSAEACCES; }

// No descriptor, buffer or memory for the message. A UDP socket that cannot
// be opened for no reason that the system tells is taken as such.
bool ForWantOfResources(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return true;
  const int lastError = LastErrorOf(failure);
  if (dynamic_cast<const EIdInvalidSocket*>(&failure) != nullptr) return lastError != Id_WSAEACCES;
  return lastError == NoDescriptorLeft || lastError == NoBufferSpace;
}

// Each once a run: every later message would be lost the same way, and a
// line for each would bury the console. The texts are constants, so that
// telling them needs no memory.
void TellSendFailure(const std::exception& failure) {
  if (!GlobalSettings.bSendRefusalTold && ForRefusal(failure)) {
    GlobalSettings.bSendRefusalTold = true;
    LibraryEnvironment().Write(SendRefusalText);
  } else if (!GlobalSettings.bSendShortageTold && ForWantOfResources(failure)) {
    GlobalSettings.bSendShortageTold = true;
    LibraryEnvironment().Write(SendShortageText);
  }
}

// One datagram from each local address in turn, each from a socket of its
// own bound to that address, so that a copy leaves through every one.
void BroadcastFromEachAddress(const std::string& Data, int32_t Port, int32_t SecondPort) {
  const TIdStack stack;
  TIdUDPClient client;
  client.Port = SecondPort != 0 ? SecondPort : Port;
  const size_t count = stack.LocalAddresses().size();
  for (size_t i = 0; i < count; ++i) {
    client.SetActive(false);
    // The list is read before the pass's socket is opened: reading it takes
    // a descriptor too, and with a single one to spare both would not fit.
    const std::string address = stack.LocalAddress(i);
    TIdSocketHandle& binding = client.Binding();
    binding.IP = address;
    binding.Bind();
    client.Broadcast(Data, Port);
  }
}

// A report's notice that cannot reach the syslog server is not reported:
// the report it announces is written, and a report of the failed notice
// would need a notice that fails the same way. The message is looked at
// where the failure holds it, so that the test needs no memory.
void ReportUnicastFailure(const std::exception& failure, int32_t trace) {
  if (ReportInProgress()) return;
  if (std::strstr(failure.what(), UnreachableNetwork) != nullptr) return;
  ReportCaughtFailure("zelk32.UniticastUDPPacket", failure, trace);
}

// Where the last unicast went: the host as named and the address it stood for.
struct TLastUnicast {
  std::string Host;
  TIdIPv4 Address;
};
TLastUnicast LastUnicast;

}  // namespace

bool LastUnicastAddress(const std::string& host, TIdIPv4& address) {
  if (LastUnicast.Host.empty() || LastUnicast.Host != host) return false;
  address = LastUnicast.Address;
  return true;
}

int32_t BroadcastUDPPacket(const std::string& Data, int32_t Port, int32_t SecondPort,
                           const std::string& /*CallingFunction*/) {
  const TCallDepthGuard depth;
  if (Port <= 0) return 0;
  try {
    BroadcastFromEachAddress(Data, Port, SecondPort);
    return 0;
  } catch (const std::exception& failure) {
    TellSendFailure(failure);
    return -2;  // the addresses not yet served get nothing; no report
  }
}

int32_t UniticastUDPPacket(const std::string& Data, const std::string& Host, int32_t Port) {
  const TCallDepthGuard depth;
  int32_t trace = 200;
  if (Port <= 0) return 0;
  std::optional<TIdUDPClient> client;  // outlives the report, released on every way out
  try {
    client.emplace();
    client->Port = Port;
    client->Host = Host.empty() ? "255.255.255.255" : Host;
    trace = 300;
    const TIdIPv4 address = TIdStack().ResolveHost(client->Host);
    if (LastUnicast.Host != Host) LastUnicast.Host = Host;
    LastUnicast.Address = address;
    client->Send(TIdStack::InAddrToString(address.Bytes), Port, Data);
    client->SetActive(false);
    return 0;
  } catch (const std::exception& failure) {
    TellSendFailure(failure);
    ReportUnicastFailure(failure, trace);
    return -2;
  }
}
