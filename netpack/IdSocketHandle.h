// One socket and what it is bound to.
#pragma once

#include <cstdint>
#include <string>

#include "IdStack.h"

enum class TIdSocketType { Raw, Datagram };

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
  bool HandleAllocated() const { return FHandle != socketsystem::InvalidSocket; }
  /// The family of the socket opened last.
  TIdIPVersion Version() const { return FVersion; }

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

 private:
  socketsystem::TSocket FHandle = socketsystem::InvalidSocket;
  TIdIPVersion FVersion = TIdIPVersion::IPv4;
};
