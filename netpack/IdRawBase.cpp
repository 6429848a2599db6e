#include "IdRawBase.h"

#include "IdException.h"

TIdSocketHandle& TIdRawBase::Binding() {
  if (FBinding.HandleAllocated() && FBinding.Version() != FVersion) FBinding.CloseSocket();
  if (!FBinding.HandleAllocated()) {
    const bool bIPv6 = FVersion == TIdIPVersion::IPv6;
    FBinding.AllocateSocket(TIdSocketType::Raw, bIPv6 ? ProtocolIPv6 : Protocol, FVersion);
    SocketOpened();
  }
  FBinding.SetTimeToLive(TTL);
  return FBinding;
}

void TIdRawBase::Send(const std::string& host, int port, const void* buffer, int size) {
  const TIdIPv4 address = Stack.ResolveHost(host);
  const int sent = Binding().SendTo(address, port, buffer, size);
  if (sent != size) throw EIdNotAllBytesSent(RSNotAllBytesSent);
}

void TIdRawBase::Send(const TIdSocketAddress& to, const void* buffer, int size) {
  FVersion = to.Version;
  const int sent = Binding().SendTo(to, buffer, size);
  if (sent != size) throw EIdNotAllBytesSent(RSNotAllBytesSent);
}

int TIdRawBase::ReceiveBuffer(void* buffer, int size, int timeoutMs) {
  if (size <= 0 || buffer == nullptr) return 0;
  if (timeoutMs < 0) timeoutMs = ReceiveTimeout;
  if (!FBinding.Readable(timeoutMs)) return 0;
  return FBinding.Receive(buffer, size);
}

int TIdRawBase::ReceiveBuffer(void* buffer, int size, int timeoutMs, TIdSocketAddress& from,
                              int& hopLimit) {
  if (size <= 0 || buffer == nullptr) return 0;
  if (timeoutMs < 0) timeoutMs = ReceiveTimeout;
  if (!FBinding.Readable(timeoutMs)) return 0;
  return FBinding.ReceiveFrom(buffer, size, from, hopLimit);
}
