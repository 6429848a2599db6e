// The pack's addresses as the system's socket addresses and back. Both
// systems lay them out alike, as BSD sockets do: each system file includes
// its own socket headers first, then this one. Not for the pack's callers.
#pragma once

#include <cstring>

#include "IdStack.h"

namespace socketsystem {

/// The system's address for one of the pack's, of either family.
struct TSystemAddress {
  sockaddr_storage Storage{};
  int Size = 0;
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

inline TSystemAddress SystemAddress(const TIdSocketAddress& address) {
  TSystemAddress result;
  if (address.Version == TIdIPVersion::IPv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&result.Storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.Port);
    std::memcpy(&in6->sin6_addr, address.IPv6.Bytes, 16);
    in6->sin6_scope_id = address.IPv6.ScopeId;
    result.Size = sizeof(sockaddr_in6);
    return result;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&result.Storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(address.Port);
  std::memcpy(&in->sin_addr, address.IPv4.Bytes, 4);
  result.Size = sizeof(sockaddr_in);
  return result;
}

/// The pack's IPv6 address of a system address of that family.
inline TIdIPv6 PackAddress6(const sockaddr* address) {
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  TIdIPv6 result;
  std::memcpy(result.Bytes, &in6->sin6_addr, 16);
  result.ScopeId = in6->sin6_scope_id;
  return result;
}

/// The pack's IPv4 address of a system address of that family.
inline TIdIPv4 PackAddress(const sockaddr* address) {
  TIdIPv4 result;
  std::memcpy(result.Bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  return result;
}

}  // namespace socketsystem
