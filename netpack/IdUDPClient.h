// The UDP components: a client that sends text datagrams to one host or as
// broadcasts, over one socket binding at a time.
#pragma once

#include <memory>
#include <string>

#include "IdSocketHandle.h"
#include "IdStack.h"

class TIdUDPBase {
 public:
  TIdUDPBase() = default;
  TIdUDPBase(const TIdUDPBase&) = delete;
  TIdUDPBase& operator=(const TIdUDPBase&) = delete;
  /// Closes the socket the client holds.
  virtual ~TIdUDPBase();

  /// Whether the client holds an open socket. Setting true opens one as
  /// Binding() does; setting false closes it and discards the binding, and
  /// does nothing when no socket is open.
  bool Active() const;
  void SetActive(bool value);

  /// Broadcast permission of the client's socket; off by default. Applied
  /// at once to a socket that is open.
  bool BroadcastEnabled() const { return FBroadcastEnabled; }
  void SetBroadcastEnabled(bool value);

  /// The socket binding. When no socket is open, a fresh binding with a
  /// fresh unbound UDP socket is made, its broadcast permission taken from
  /// BroadcastEnabled. Raises EIdInvalidSocket or EIdSocketError.
  TIdSocketHandle& Binding();

  /// Resolves host (before any socket is opened), then sends the bytes of
  /// data as one datagram to host:port; an open socket is used as it is.
  /// Any failure is raised.
  void Send(const std::string& host, int port, const std::string& data);

  /// Sends data as one datagram to 255.255.255.255:port with broadcast
  /// permission on, then sets the permission back from BroadcastEnabled.
  /// Any failure is raised.
  void Broadcast(const std::string& data, int port);

 protected:
  TIdStack Stack;

 private:
  void SendBytes(const TIdIPv4& address, int port, const std::string& data);

  std::unique_ptr<TIdSocketHandle> FBinding;
  bool FBroadcastEnabled = false;
};

class TIdUDPClient : public TIdUDPBase {
 public:
  /// Destination of the plain send.
  std::string Host;
  int Port = 0;

  using TIdUDPBase::Send;
  /// Sends the bytes of data as one datagram to Host:Port.
  void Send(const std::string& data) { Send(Host, Port, data); }
};
