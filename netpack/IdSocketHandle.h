// One socket and what it is bound to.
#pragma once

#include <cstdint>
#include <string>

#include "IdStack.h"

/// Raw, datagram (UDP), or an ICMP datagram socket: Linux's unprivileged
/// echo socket, on which the system sets the echo identifier and delivers
/// only the answers to the socket's own requests, ICMP errors among them
/// through the error queue. On Windows the system's echo service
/// (IcmpSendEcho2) stands for it: the send runs the whole exchange, whose
/// answer the read hands on alike.
enum class TIdSocketType { Raw, Datagram, IcmpDatagram };

/// What the system tells of a message read from an ICMP datagram socket
/// besides its bytes, which are the ICMP message without its IP header, or
/// for an error the request as the error message quotes it.
struct TIcmpArrival {
  /// The sender of the message; for an error, the host that sent it.
  TIdSocketAddress From;
  /// The time-to-live or hop limit it arrived with; 0 when not told.
  int HopLimit = 0;
  /// The bytes of options in its IPv4 header.
  int IPv4OptionsSize = 0;
  /// An ICMP error about the request, with its type and code, and the
  /// destination of the request it quotes.
  bool bError = false;
  TIdSocketAddress About;
  uint8_t ErrorType = 0;
  uint8_t ErrorCode = 0;
};

namespace socketsystem {

/// A system socket: a descriptor on POSIX, a SOCKET on Windows.
using TSocket = intptr_t;
inline constexpr TSocket InvalidSocket = -1;

}  // namespace socketsystem

class TIdSocketHandle {
 public:
  TIdSocketHandle() = default;
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;
  ~TIdSocketHandle();

  /// Opens a socket of the version's family; raises EIdInvalidSocket with
  /// "Cannot allocate socket." when the system refuses.
  void AllocateSocket(TIdSocketType type, int protocol, TIdIPVersion version = TIdIPVersion::IPv4);
  /// The same, false instead of raising; the reason is the last socket error.
  bool TryAllocateSocket(TIdSocketType type, int protocol,
                         TIdIPVersion version = TIdIPVersion::IPv4);
  bool HandleAllocated() const { return FHandle != socketsystem::InvalidSocket; }
  /// The family and the kind of the socket opened last.
  TIdIPVersion Version() const { return FVersion; }
  TIdSocketType Type() const { return FType; }

  /// Marks the binding unallocated and closes the socket, ignoring the
  /// result; the pack's sockets are never connected, so there is nothing to
  /// shut down first. Nothing happens when none is open.
  void CloseSocket();

  /// Socket options; a failure raises EIdSocketError. On an IPv6 socket the
  /// time-to-live is the hop limit of unicast datagrams.
  void SetTimeToLive(int ttl);
  /// On a raw ICMPv6 socket: only messages of the count types given reach
  /// the reader from now on.
  void PassOnlyIcmpv6Types(const uint8_t* types, int count);
  void SetBroadcast(bool enabled);

  /// On a raw ICMP socket: from now on, echo replies and requests that carry
  /// another identifier (bytes 4 and 5 of the ICMP header, least significant
  /// first) are dropped by the system before they wake the reader; every
  /// other message still arrives. Best effort: where the system has no such
  /// filter nothing changes, since the reader checks the identifier anyway.
  void FilterForeignEchoes(uint16_t identifier);

  /// Local address and port to bind to; "" and 0 leave the choice to the system.
  std::string IP;
  int Port = 0;
  /// Binds the socket to IP and Port; a failure raises EIdSocketError.
  void Bind();

  /// Sends one datagram and returns the bytes sent. A message too long
  /// raises EIdPackageSizeTooBig, any other failure EIdSocketError.
  int SendTo(const TIdIPv4& address, int port, const void* buffer, int size);
  /// The same to an address of either family, its port included.
  int SendTo(const TIdSocketAddress& to, const void* buffer, int size);

  /// Waits until a datagram can be read; false after the time-out or when
  /// the wait itself fails.
  bool Readable(int timeoutMs);

  /// Reads one datagram of at most size bytes; -1 on failure.
  int Receive(void* buffer, int size);
  /// The same on an IPv6 socket, with the sender and the hop limit the
  /// datagram arrived with (0 when the system does not tell).
  int ReceiveFrom(void* buffer, int size, TIdSocketAddress& from, int& hopLimit);
  /// On an ICMP datagram socket: the next message, or when none is there,
  /// the ICMP error waiting in the error queue; -1 on failure, also for an
  /// error that the system itself raised.
  int ReceiveIcmp(void* buffer, int size, TIcmpArrival& arrival);

  /// The local address and port; a failure raises EIdSocketError.
  TIdSocketAddress LocalAddress();

 private:
  socketsystem::TSocket FHandle = socketsystem::InvalidSocket;
  TIdIPVersion FVersion = TIdIPVersion::IPv4;
  TIdSocketType FType = TIdSocketType::Raw;
};
