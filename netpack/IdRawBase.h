// The raw-socket component.
#pragma once

#include <string>

#include "IdSocketHandle.h"
#include "IdStack.h"

class TIdRawBase {
 public:
  TIdRawBase() = default;
  TIdRawBase(const TIdRawBase&) = delete;
  TIdRawBase& operator=(const TIdRawBase&) = delete;
  virtual ~TIdRawBase() = default;

  std::string Host;
  int Port = 0;
  int Protocol = 255;
  /// The protocol of the socket when the target is an IPv6 address.
  int ProtocolIPv6 = 255;
  int ReceiveTimeout = 0;
  /// When the raw socket is refused for want of privilege, open an ICMP
  /// datagram socket of the same protocol instead, which Linux grants to
  /// the groups in net.ipv4.ping_group_range (on Windows, the system's echo
  /// service). Off unless set.
  bool bDatagramWhenRefused = false;

  /// Opens the raw socket on first use, of the family of the address sent to
  /// last (IPv4 before any) with Protocol or ProtocolIPv6, and sets its
  /// time-to-live on every access. When neither it nor the datagram socket
  /// that bDatagramWhenRefused asks for opens, raises EIdInvalidSocket with
  /// "Cannot allocate socket.".
  TIdSocketHandle& Binding();

  /// The binding as it stands, neither opened nor given its time-to-live:
  /// for what is done to the socket after the exchange's send, when one is
  /// open.
  TIdSocketHandle& CurrentBinding() { return FBinding; }

  /// The address host stands for as an echo target, as
  /// TIdStack::ResolveTarget gives it.
  TIdSocketAddress ResolveTarget(const std::string& host) const {
    return Stack.ResolveTarget(host);
  }

  /// Whether the socket open is an ICMP datagram one.
  bool OnDatagramSocket() const;

  /// On an ICMP datagram socket after a send: the identifier that the
  /// system wrote into the echo request, the socket's port, as the bytes 4
  /// and 5 of the ICMP message read least significant byte first.
  uint16_t SystemEchoIdentifier();

  /// Resolves host first (so a name that does not resolve fails before any
  /// socket exists), then sends size bytes as one datagram. Fewer bytes sent
  /// than asked raises EIdNotAllBytesSent.
  void Send(const std::string& host, int port, const void* buffer, int size);

  /// Sends size bytes as one datagram to an address of either family, on a
  /// socket of that family. Fewer bytes sent than asked raises
  /// EIdNotAllBytesSent.
  void Send(const TIdSocketAddress& to, const void* buffer, int size);

  /// One datagram of at most size bytes, IPv4 header included; 0 when size
  /// is not positive, there is no buffer, nothing came within timeoutMs or
  /// the wait failed; -1 when the receive failed. A negative time-out
  /// stands for ReceiveTimeout. On an ICMP datagram socket, the bytes are
  /// those a raw socket would have read: the IPv4 header is put back in
  /// front of the message with its sender, time-to-live and length, and an
  /// ICMP error from the error queue comes as the error message that
  /// quotes the request, from the host that sent it.
  int ReceiveBuffer(void* buffer, int size, int timeoutMs = -1);

  /// The same on an IPv6 socket, whose datagrams come without their IPv6
  /// header: the sender and the hop limit come in from and hopLimit.
  int ReceiveBuffer(void* buffer, int size, int timeoutMs, TIdSocketAddress& from, int& hopLimit);

 private:
  void OpenSocket();
  bool WaitForDatagram(void* buffer, int size, int& timeoutMs);
  int ReceiveAsRaw(void* buffer, int size, TIdSocketAddress& from, int& hopLimit);

 protected:
  /// Called once a new socket is open, before anything is sent on it.
  virtual void SocketOpened() {}

  int TTL = 128;
  TIdStack Stack;
  TIdSocketHandle FBinding;
  TIdIPVersion FVersion = TIdIPVersion::IPv4;
};

class TIdRawClient : public TIdRawBase {};
