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
  int ReceiveTimeout = 0;

  /// Opens the raw socket with Protocol on first use and sets its
  /// time-to-live on every access.
  TIdSocketHandle& Binding();

  /// Resolves host first (so a name that does not resolve fails before any
  /// socket exists), then sends size bytes as one datagram. Fewer bytes sent
  /// than asked raises EIdNotAllBytesSent.
  void Send(const std::string& host, int port, const void* buffer, int size);

  /// One datagram of at most size bytes, IPv4 header included; 0 when size
  /// is not positive, there is no buffer, nothing came within timeoutMs or
  /// the wait failed; -1 when the receive failed. A negative time-out
  /// stands for ReceiveTimeout.
  int ReceiveBuffer(void* buffer, int size, int timeoutMs = -1);

 protected:
  int TTL = 128;
  TIdStack Stack;
  TIdSocketHandle FBinding;
};

class TIdRawClient : public TIdRawBase {};
