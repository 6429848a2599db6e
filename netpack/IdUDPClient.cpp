/*
 * Sends text as single UDP datagrams over a socket opened on first need. Both send paths end in
 * SendBytes, which takes the socket from Binding, so later sends reuse it while it stays open.
 */
#include "IdUDPClient.h"

#include "IdException.h"

namespace {
constexpr int Id_IPPROTO_UDP = 17;
}  // namespace

TIdUDPBase::~TIdUDPBase() { SetActive(false); }

// A binding whose handle is gone counts as inactive too, so Binding replaces it.
bool TIdUDPBase::Active() const { return FBinding && FBinding->HandleAllocated(); }

void TIdUDPBase::SetActive(bool value) {
  if (value) {
    Binding();
  } else if (FBinding) {
    FBinding->CloseSocket();
    FBinding.reset();
  }
}

void TIdUDPBase::SetBroadcastEnabled(bool value) {
  FBroadcastEnabled = value;
  if (Active()) FBinding->SetBroadcast(value);
}

TIdSocketHandle& TIdUDPBase::Binding() {
  if (!Active()) {
    auto binding = std::make_unique<TIdSocketHandle>();
    binding->AllocateSocket(TIdSocketType::Datagram, Id_IPPROTO_UDP);
    if (FBroadcastEnabled) binding->SetBroadcast(true);  // a new socket's is off
    // Stored only once fully set up: if a step above throws, FBinding keeps its former value.
    FBinding = std::move(binding);
  }
  return *FBinding;
}

void TIdUDPBase::Send(const std::string& host, int port, const std::string& data) {
  SendBytes(Stack.ResolveHost(host), port, data);
}

void TIdUDPBase::Broadcast(const std::string& data, int port) {
  Binding().SetBroadcast(true);
  SendBytes({{255, 255, 255, 255}}, port, data);
  FBinding->SetBroadcast(FBroadcastEnabled);
}

void TIdUDPBase::SendBytes(const TIdIPv4& address, int port, const std::string& data) {
  const int size = static_cast<int>(data.size());
  // Empty data passes when SendTo returns 0; any count other than size raises.
  if (Binding().SendTo(address, port, data.data(), size) != size) {
    throw EIdNotAllBytesSent(RSNotAllBytesSent);
  }
}
