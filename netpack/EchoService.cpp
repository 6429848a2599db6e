/*
 * Turns the numeric outcome of a system echo call into what a socket reader would see.
 * BeginEchoExchange resets the shared TEchoExchange, EndEchoExchange judges the status and stores
 * at most one answer in it, and ReadEchoAnswer hands that answer out. Begin has to come first,
 * since it wipes Arrival, which the system's side fills before the answer is read. The last two
 * functions let a service pointer travel as a socket handle.
 */
#include "EchoService.h"

#include "IdException.h"

#include <algorithm>
#include <cstring>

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

// The same status gives different pairs by family: 11003 becomes type 3 code 1 for IPv4, but type
// 1 code 3 for IPv6.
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

void BeginEchoExchange(TEchoExchange& exchange, const uint8_t* request) {
  // Message and MessageSize may keep old bytes, because nothing reads them while bPending is
  // false.
  exchange.bPending = false;
  exchange.Arrival = {};
  std::memcpy(exchange.RequestHeader, request, EchoHeaderSize);
}

namespace {

void HoldAnswer(TEchoExchange& exchange, const uint8_t* request, const TEchoServiceVerdict& verdict,
                const void* data, int dataSize) {
  // A 52-byte request echoed in full gives 8 + 44 = 52; data beyond 504 bytes is cut to fit
  // Message.
  const int size = std::min<int>(EchoHeaderSize + dataSize, sizeof exchange.Message);
  std::memcpy(exchange.Message, request, EchoHeaderSize);
  std::memcpy(exchange.Message + EchoHeaderSize, data, size - EchoHeaderSize);
  // Only a reply is rewritten, and identifier and sequence in bytes 4 to 7 stay, so it still
  // matches its request. An error keeps the request untouched, as the message it quotes.
  if (verdict.End == TEchoServiceEnd::Reply) {
    exchange.Message[0] = exchange.bIPv6 ? 129 : 0;
    exchange.Message[2] = exchange.Message[3] = 0;
  }
  exchange.MessageSize = size;
  exchange.Arrival.bError = verdict.End == TEchoServiceEnd::IcmpError;
  exchange.Arrival.ErrorType = verdict.IcmpType;
  exchange.Arrival.ErrorCode = verdict.IcmpCode;
  exchange.bPending = true;
}

}  // namespace

int EndEchoExchange(TEchoExchange& exchange, const uint8_t* request, int size, uint32_t status,
                    const void* replyData, int replyDataSize, int& socketError) {
  const TEchoServiceVerdict verdict = JudgeEchoServiceStatus(status, exchange.bIPv6);
  if (verdict.End == TEchoServiceEnd::Failed) {
    socketError = verdict.SocketError;
    return -1;
  }
  if (verdict.End == TEchoServiceEnd::Reply) {
    HoldAnswer(exchange, request, verdict, replyData, replyDataSize);
  } else if (verdict.End == TEchoServiceEnd::IcmpError) {
    // Needs size to be at least EchoHeaderSize, or the data length turns negative.
    HoldAnswer(exchange, request, verdict, request + EchoHeaderSize, size - EchoHeaderSize);
  }
  // A time-out also counts as sent in full; the later read then finds nothing pending.
  return size;
}

int ReadEchoAnswer(TEchoExchange& exchange, void* buffer, int size, TIcmpArrival& arrival) {
  if (!exchange.bPending) return -1;
  exchange.bPending = false;
  arrival = exchange.Arrival;
  const int n = std::min(exchange.MessageSize, size);
  std::memcpy(buffer, exchange.Message, n);
  return n;
}

uint16_t EchoExchangePort(const TEchoExchange& exchange) {
  // Identifier 0x1234 lies as bytes 34 12 and gives port 0x3412, which SystemEchoIdentifier swaps
  // back to 0x1234.
  return static_cast<uint16_t>(exchange.RequestHeader[4] << 8 | exchange.RequestHeader[5]);
}

socketsystem::TSocket EchoServiceHandle(void* service) {
  return reinterpret_cast<socketsystem::TSocket>(service) | 1;
}

void* EchoServiceOf(socketsystem::TSocket handle) {
  if ((handle & 1) == 0) return nullptr;
  // The tag bit must be cleared before the pointer is used: 0x1001 gives back 0x1000.
  return reinterpret_cast<void*>(handle & ~static_cast<socketsystem::TSocket>(1));
}
