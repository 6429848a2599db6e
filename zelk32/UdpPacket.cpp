#include <cstring>
#include <exception>
#include <optional>

#include "Conventions.h"
#include "IdStack.h"
#include "IdUDPClient.h"
#include "ReportParts.h"
#include "Zelk32.h"

namespace {

constexpr const char* UnreachableNetwork = "10051";

// One datagram from each local address in turn, each from a socket of its
// own bound to that address, so that a copy leaves through every one.
void BroadcastFromEachAddress(const std::string& Data, int32_t Port, int32_t SecondPort) {
  const TIdStack stack;
  TIdUDPClient client;
  client.Port = SecondPort != 0 ? SecondPort : Port;
  const size_t count = stack.LocalAddresses().size();
  for (size_t i = 0; i < count; ++i) {
    client.SetActive(false);
    TIdSocketHandle& binding = client.Binding();
    binding.IP = stack.LocalAddresses().at(i);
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

}  // namespace

int32_t BroadcastUDPPacket(const std::string& Data, int32_t Port, int32_t SecondPort,
                           const std::string& /*CallingFunction*/) {
  const TCallDepthGuard depth;
  if (Port <= 0) return 0;
  try {
    BroadcastFromEachAddress(Data, Port, SecondPort);
    return 0;
  } catch (const std::exception&) {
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
    client->Send(Data);
    client->SetActive(false);
    return 0;
  } catch (const std::exception& failure) {
    ReportUnicastFailure(failure, trace);
    return -2;
  }
}
