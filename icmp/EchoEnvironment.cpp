#include "EchoEnvironment.h"

#include "Platform.h"

uint32_t TSystemEchoEnvironment::ProcessId() { return platform::ProcessId(); }

TIdSocketAddress TSystemEchoEnvironment::Resolve(const std::string& host) {
  return FRaw.ResolveTarget(host);
}

void TSystemEchoEnvironment::Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) {
  FRaw.Send(to, buffer, size);
}

int TSystemEchoEnvironment::Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) {
  if (FRaw.CurrentBinding().Version() != TIdIPVersion::IPv6) {
    return FRaw.ReceiveBuffer(buffer, size, timeoutMs);
  }
  TIdSocketAddress from;
  int hopLimit = 0;
  const int n = FRaw.ReceiveBuffer(buffer, size, timeoutMs, from, hopLimit);
  meta.Sender = from.IPv6;
  meta.HopLimit = static_cast<uint8_t>(hopLimit);
  return n;
}

uint16_t TSystemEchoEnvironment::SentIdentifier(uint16_t identifier) {
  return FRaw.OnDatagramSocket() ? FRaw.SystemEchoIdentifier() : identifier;
}

// Both act on the socket as it stands: the binding access would open one
// where none is, and set the time-to-live once more where one is. An ICMP
// datagram socket gets the answers to its own requests alone.
void TSystemEchoEnvironment::FilterForeignEchoes(uint16_t identifier) {
  if (!FRaw.OnDatagramSocket()) FRaw.CurrentBinding().FilterForeignEchoes(identifier);
}

void TSystemEchoEnvironment::Close() { FRaw.CurrentBinding().CloseSocket(); }
