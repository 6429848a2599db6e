#include "EchoService.h"

#include "IdException.h"

namespace {

// The IP_STATUS numbers of the service, and the system errors it may fail
// with.
constexpr uint32_t IpSuccess = 0;
constexpr uint32_t IpDestNetUnreachable = 11002;   // IPv6: no route
constexpr uint32_t IpDestHostUnreachable = 11003;  // IPv6: address unreachable
constexpr uint32_t IpDestProtUnreachable = 11004;  // IPv6: prohibited
constexpr uint32_t IpDestPortUnreachable = 11005;
constexpr uint32_t IpPacketTooBig = 11009;
constexpr uint32_t IpReqTimedOut = 11010;
constexpr uint32_t IpTtlExpiredTransit = 11013;  // IPv6: hop limit exceeded
constexpr uint32_t IpDestUnreachable = 11040;    // IPv6 alone
constexpr uint32_t ErrorAccessDenied = 5;
constexpr uint32_t ErrorNetworkUnreachable = 1231;
constexpr uint32_t ErrorHostUnreachable = 1232;
constexpr int WsaEHostUnreachable = 10065;

struct TUnreachableRow {
  uint32_t Status;
  uint8_t IPv4Code;
  uint8_t IPv6Code;
};

// The codes of destination unreachable (type 3, ICMPv6 type 1) by status.
constexpr TUnreachableRow Unreachable[] = {
    {IpDestNetUnreachable, 0, 0},  {IpDestHostUnreachable, 1, 3}, {IpDestProtUnreachable, 2, 1},
    {IpDestPortUnreachable, 3, 4}, {IpDestUnreachable, 1, 0},
};

int FailureOf(uint32_t status) {
  if (status == IpPacketTooBig) return Id_WSAEMSGSIZE;
  if (status == ErrorAccessDenied) return Id_WSAEACCES;
  if (status == ErrorNetworkUnreachable) return Id_WSAENETUNREACH;
  if (status == ErrorHostUnreachable) return WsaEHostUnreachable;
  return static_cast<int>(status);
}

}  // namespace

TEchoServiceVerdict JudgeEchoServiceStatus(uint32_t status, bool bIPv6) {
  if (status == IpSuccess) return {TEchoServiceEnd::Reply};
  if (status == IpReqTimedOut) return {TEchoServiceEnd::TimedOut};
  if (status == IpTtlExpiredTransit) {
    return {TEchoServiceEnd::IcmpError, static_cast<uint8_t>(bIPv6 ? 3 : 11), 0};
  }
  for (const TUnreachableRow& row : Unreachable) {
    if (row.Status != status) continue;
    return {TEchoServiceEnd::IcmpError, static_cast<uint8_t>(bIPv6 ? 1 : 3),
            bIPv6 ? row.IPv6Code : row.IPv4Code};
  }
  return {TEchoServiceEnd::Failed, 0, 0, FailureOf(status)};
}
