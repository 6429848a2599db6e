// What an exchange of the system's echo service (IcmpSendEcho2 and
// Icmp6SendEcho2 of Windows) ended with, told by its IP_STATUS number: the
// service stands in for the raw socket where that is refused.
#pragma once

#include <cstdint>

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
