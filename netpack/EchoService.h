// What an exchange of the system's echo service (IcmpSendEcho2 and
// Icmp6SendEcho2 of Windows) ended with, told by its IP_STATUS number, and
// the answer it hands on as a socket's read: the service stands in for the
// raw socket where that is refused. The service's calls are in the system's
// file; what they come to is decided here, where it is tested on every
// system.
#pragma once

#include <cstdint>

#include "IdSocketHandle.h"

/// How the raw-socket component hands on a finished exchange of the
/// service: as the answer a raw socket would have read, as nothing read in
/// time, or as a failed send.
enum class TEchoServiceEnd : uint8_t { Reply, IcmpError, TimedOut, Failed };

struct TEchoServiceVerdict {
  TEchoServiceEnd End = TEchoServiceEnd::Failed;
  /// For IcmpError, the ICMP (or ICMPv6) type and code of the error message.
  uint8_t IcmpType = 0;
  uint8_t IcmpCode = 0;
  /// For Failed, the Windows socket number that the send fails with.
  int SocketError = 0;
};

/// Success is the echo reply; destination, host, network, protocol and
/// port unreachable are destination unreachable, TTL expired in transit is
/// time exceeded, each with the family's type and code; timed out is
/// nothing in time. Any other status fails the send as the raw socket's
/// would: "message too long" for a packet too big, network or host
/// unreachable and access denied for the system's errors of that name, and
/// any other number as it stands.
TEchoServiceVerdict JudgeEchoServiceStatus(uint32_t status, bool bIPv6);

/// The bytes of an ICMP header, which the request's and the reply's share.
inline constexpr int EchoHeaderSize = 8;

/// The service's side of one exchange, the system's handle aside: the
/// request's header, and the answer that waits to be read as a socket
/// reads it.
struct TEchoExchange {
  bool bIPv6 = false;
  uint8_t Ttl = 128;
  uint8_t RequestHeader[EchoHeaderSize] = {};
  bool bPending = false;
  /// Filled by the system's side with the request's destination, and with
  /// the sender, the hop limit and the IPv4 options of a reply; the error's
  /// type and code are the verdict's.
  TIcmpArrival Arrival;
  uint8_t Message[512] = {};
  int MessageSize = 0;
};

/// Starts the exchange of a request of at least EchoHeaderSize bytes:
/// nothing pending, nothing arrived.
void BeginEchoExchange(TEchoExchange& exchange, const uint8_t* request);

/// Ends the exchange with the service's status and, for a reply, the data
/// that came back. A reply is held as the request's header turned into the
/// reply's (type 0, or 129 for ICMPv6, and no checksum) and that data; an
/// error as the request it quotes, with its type and code; nothing is held
/// for a time-out. Gives the request's size, or -1 with the Windows socket
/// number in socketError when the status fails the send.
int EndEchoExchange(TEchoExchange& exchange, const uint8_t* request, int size, uint32_t status,
                    const void* replyData, int replyDataSize, int& socketError);

/// Hands on the held answer once, cut to size, with what arrived with it;
/// -1 when none is held (the socket's "would block").
int ReadEchoAnswer(TEchoExchange& exchange, void* buffer, int size, TIcmpArrival& arrival);

/// The local port the exchange reads back as: the request's identifier, as
/// on a datagram socket of Linux, which hands the answers on with it.
uint16_t EchoExchangePort(const TEchoExchange& exchange);

/// A service stands where a socket would, told apart by the low bit, which
/// a socket handle never has (both are at least two-byte aligned).
socketsystem::TSocket EchoServiceHandle(void* service);

/// The service a handle stands for; null for a socket.
void* EchoServiceOf(socketsystem::TSocket handle);
