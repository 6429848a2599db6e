#include "IdSocketHandle.h"

#include "IdException.h"
#include "IdSocketSystem.h"

TIdSocketHandle::~TIdSocketHandle() { CloseSocket(); }

void TIdSocketHandle::AllocateSocket(TIdSocketType type, int protocol) {
  socketsystem::Start();
  const socketsystem::TSocket handle = socketsystem::Open(type, protocol);
  if (handle == socketsystem::InvalidSocket) throw EIdInvalidSocket(RSCannotAllocateSocket);
  FHandle = handle;
}

void TIdSocketHandle::CloseSocket() {
  if (!HandleAllocated()) return;
  const socketsystem::TSocket handle = FHandle;
  FHandle = InvalidHandle;
  socketsystem::Close(handle);
}

void TIdSocketHandle::SetTimeToLive(int ttl) {
  TIdStack::CheckForSocketError(socketsystem::SetTimeToLive(FHandle, ttl));
}

void TIdSocketHandle::SetBroadcast(bool enabled) {
  TIdStack::CheckForSocketError(socketsystem::SetBroadcast(FHandle, enabled));
}

void TIdSocketHandle::FilterForeignEchoes(uint16_t identifier) {
  socketsystem::FilterForeignEchoes(FHandle, identifier);
}

void TIdSocketHandle::Bind() {
  TIdSocketAddress local;
  local.Port = static_cast<uint16_t>(Port);
  if (!IP.empty() && !ParseDottedIPv4(IP, local.IPv4)) {
    TIdStack::RaiseSocketError(Id_WSAEADDRNOTAVAIL);
  }
  TIdStack::CheckForSocketError(socketsystem::Bind(FHandle, local));
}

int TIdSocketHandle::SendTo(const TIdIPv4& address, int port, const void* buffer, int size) {
  const TIdSocketAddress to{address, static_cast<uint16_t>(port)};
  const int sent = socketsystem::SendTo(FHandle, buffer, size, to);
  if (sent < 0) {
    const int lastError = TIdStack::WSGetLastError();
    if (lastError == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig(RSPackageSizeTooBig);
    TIdStack::RaiseSocketError(lastError);
  }
  return sent;
}

bool TIdSocketHandle::Readable(int timeoutMs) {
  return socketsystem::WaitReadable(FHandle, timeoutMs < 0 ? 0 : timeoutMs);
}

int TIdSocketHandle::Receive(void* buffer, int size) {
  return socketsystem::Receive(FHandle, buffer, size);
}
