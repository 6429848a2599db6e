#include "IdSocketHandle.h"

#include "IdException.h"
#include "IdSocketSystem.h"

TIdSocketHandle::~TIdSocketHandle() { CloseSocket(); }

void TIdSocketHandle::AllocateSocket(TIdSocketType type, int protocol, TIdIPVersion version) {
  if (!TryAllocateSocket(type, protocol, version))
    throw EIdInvalidSocket(RSCannotAllocateSocket, TIdStack::WSGetLastError());
}

bool TIdSocketHandle::TryAllocateSocket(TIdSocketType type, int protocol, TIdIPVersion version) {
  socketsystem::Start();
  const socketsystem::TSocket handle = socketsystem::Open(type, protocol, version);
  // A refusal leaves the fields untouched and raises nothing, so the caller can read the last
  // socket error and try another type.
  if (handle == socketsystem::InvalidSocket) return false;
  FHandle = handle;
  FVersion = version;
  FType = type;
  return true;
}

void TIdSocketHandle::CloseSocket() {
  if (!HandleAllocated()) return;
  const socketsystem::TSocket handle = FHandle;
  // Cleared before the close, so that a second call, such as the destructor's, returns early and
  // cannot close a handle number the system has since given out again.
  FHandle = socketsystem::InvalidSocket;
  socketsystem::Close(handle);
}

void TIdSocketHandle::SetTimeToLive(int ttl) {
  TIdStack::CheckForSocketError(FVersion == TIdIPVersion::IPv6
                                    ? socketsystem::SetHopLimit(FHandle, ttl)
                                    : socketsystem::SetTimeToLive(FHandle, ttl));
}

void TIdSocketHandle::PassOnlyIcmpv6Types(const uint8_t* types, int count) {
  TIdStack::CheckForSocketError(socketsystem::PassOnlyIcmpv6Types(FHandle, types, count));
}

void TIdSocketHandle::SetBroadcast(bool enabled) {
  TIdStack::CheckForSocketError(socketsystem::SetBroadcast(FHandle, enabled));
}

void TIdSocketHandle::FilterForeignEchoes(uint16_t identifier) {
  // The family matters because echo types and header offset differ: 8 and 0 behind an IPv4 header,
  // 128 and 129 at the start of an ICMPv6 message.
  socketsystem::FilterForeignEchoes(FHandle, identifier, FVersion);
}

void TIdSocketHandle::Bind() {
  TIdSocketAddress local;
  local.Port = static_cast<uint16_t>(Port);
  // An empty IP skips the parsing; text that does not parse raises 10049 before the system is
  // asked to bind.
  if (!IP.empty() && !ParseDottedIPv4(IP, local.IPv4)) {
    TIdStack::RaiseSocketError(Id_WSAEADDRNOTAVAIL);
  }
  TIdStack::CheckForSocketError(socketsystem::Bind(FHandle, local));
}

int TIdSocketHandle::SendTo(const TIdIPv4& address, int port, const void* buffer, int size) {
  TIdSocketAddress to;
  to.IPv4 = address;
  to.Port = static_cast<uint16_t>(port);
  return SendTo(to, buffer, size);
}

int TIdSocketHandle::SendTo(const TIdSocketAddress& to, const void* buffer, int size) {
  const int sent = socketsystem::SendTo(FHandle, buffer, size, to);
  if (sent < 0) {
    const int lastError = TIdStack::WSGetLastError();
    // EIdPackageSizeTooBig does not derive from EIdSocketError, so a handler for the latter misses
    // it.
    if (lastError == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig(RSPackageSizeTooBig);
    TIdStack::RaiseSocketError(lastError);
  }
  return sent;
}

bool TIdSocketHandle::Readable(int timeoutMs) {
  // A negative time-out counts as 0 here; TIdRawBase replaces it with ReceiveTimeout beforehand.
  return socketsystem::WaitReadable(FHandle, timeoutMs < 0 ? 0 : timeoutMs);
}

int TIdSocketHandle::Receive(void* buffer, int size) {
  return socketsystem::Receive(FHandle, buffer, size);
}

int TIdSocketHandle::ReceiveFrom(void* buffer, int size, TIdSocketAddress& from, int& hopLimit) {
  return socketsystem::ReceiveFrom(FHandle, buffer, size, from, hopLimit);
}

int TIdSocketHandle::ReceiveIcmp(void* buffer, int size, TIcmpArrival& arrival) {
  return socketsystem::ReceiveIcmp(FHandle, buffer, size, arrival);
}

// On an ICMP datagram socket the port is the echo identifier, which SystemEchoIdentifier reads
// after a send.
TIdSocketAddress TIdSocketHandle::LocalAddress() {
  TIdSocketAddress local;
  TIdStack::CheckForSocketError(socketsystem::LocalAddress(FHandle, local));
  return local;
}
