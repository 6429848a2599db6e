// The pack's addresses as the system's socket addresses and back, and the
// choice of an echo target from a look-up's answer. Both systems lay them
// out alike, as BSD sockets do: each system file includes its own socket
// headers first, then this one. Not for the pack's callers.
#pragma once

#include <cstring>
#include <string>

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

/// The pack's address of a system address of either family, port included.
inline TIdSocketAddress PackSocketAddress(const sockaddr* address) {
  TIdSocketAddress result;
  if (address->sa_family == AF_INET6) {
    result.Version = TIdIPVersion::IPv6;
    result.IPv6 = PackAddress6(address);
    result.Port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  } else {
    result.IPv4 = PackAddress(address);
    result.Port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  }
  return result;
}

/// The first address of the family in a look-up's answer; null when none.
inline const addrinfo* FirstOfFamily(const addrinfo* found, int family) {
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == family) return entry;
  }
  return nullptr;
}

/// The echo target of a look-up's answer: its first IPv4 address when it
/// has one, else its first IPv6 address. False when it has neither.
inline bool ChooseTarget(const addrinfo* found, TIdSocketAddress& address) {
  if (const addrinfo* ipv4 = FirstOfFamily(found, AF_INET)) {
    address.IPv4 = PackAddress(ipv4->ai_addr);
    return true;
  }
  const addrinfo* ipv6 = FirstOfFamily(found, AF_INET6);
  if (!ipv6) return false;
  address.Version = TIdIPVersion::IPv6;
  address.IPv6 = PackAddress6(ipv6->ai_addr);
  return true;
}

/// Looks the name up for the family's addresses alone and chooses the echo
/// target of the answer. The look-up's own failure number is left in code
/// (0 when it answered), for the system file to give as a Winsock number.
inline bool LookUpTarget(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
                         int& code) {
  addrinfo hints{};
  hints.ai_family = family == TIdIPVersion::IPv4 ? AF_INET : AF_INET6;
  addrinfo* found = nullptr;
  code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (code != 0 || found == nullptr) return false;
  const bool bChosen = ChooseTarget(found, address);
  ::freeaddrinfo(found);
  return bChosen;
}

}  // namespace socketsystem
