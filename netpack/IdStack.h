// The socket stack: name resolution, addresses as text, the list of local
// addresses and the socket error check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// An IPv4 address as its four bytes in network order.
struct TIdIPv4 {
  uint8_t Bytes[4] = {0, 0, 0, 0};
};

/// The two address families of the pack.
enum class TIdIPVersion : uint8_t { IPv4, IPv6 };

/// An IPv6 address as its sixteen bytes in network order, with the index of
/// the interface it is scoped to (0 for none).
struct TIdIPv6 {
  uint8_t Bytes[16] = {};
  uint32_t ScopeId = 0;
};

/// What a socket is bound to or sends to: an IPv4 or an IPv6 address, as
/// Version says, and a port.
struct TIdSocketAddress {
  TIdIPv4 IPv4;
  uint16_t Port = 0;
  TIdIPVersion Version = TIdIPVersion::IPv4;
  TIdIPv6 IPv6;
};

class TIdStack {
 public:
  /// Starts the system's socket library where it needs starting.
  TIdStack();

  /// "LOCALHOST" in any letter case is 127.0.0.1; four dot-separated decimal
  /// numbers of 0 to 255 stand as they are; anything else is looked up by
  /// name and its first IPv4 address taken. Raises EIdSocketError when the
  /// lookup fails (11001 and its kin). Allocates nothing for the first two.
  TIdIPv4 ResolveHost(const std::string& host) const;

  /// The address an echo target stands for: "LOCALHOST" and dotted
  /// addresses as ResolveHost; an IPv6 address, also with a zone (an
  /// interface name or number after '%'), as that address; a name that the
  /// hosts file gives IPv6 addresses alone, the first of them, without a
  /// look-up; anything else is looked up by name for IPv4, its first address
  /// taken, and only when that gives none and its name server answered, for
  /// IPv6, its first address taken. Raises EIdSocketError as ResolveHost
  /// does (11002 when the name server did not answer), 11001 for an unknown
  /// zone. Allocates nothing for the first three.
  TIdSocketAddress ResolveTarget(const std::string& host) const;

  /// Dotted decimal text of an address, no leading zeros.
  static std::string InAddrToString(const uint8_t bytes[4]);

  /// The standard text of an IPv6 address (RFC 5952): lower-case groups
  /// without leading zeros, the first longest run of two or more zero
  /// groups as "::", and an IPv4-mapped address ending in dotted decimal.
  /// Writes at most Inet6TextSize bytes, the terminating zero included.
  static void In6AddrToText(const uint8_t bytes[16], char* text);
  static constexpr int Inet6TextSize = 46;
  /// The same as a string.
  static std::string In6AddrToString(const uint8_t bytes[16]);

  /// The text of either family: dotted IPv4, or the IPv6 standard text with
  /// '%' and the interface number after it when the address is scoped.
  static std::string AddressToString(const TIdSocketAddress& address);

  /// The machine's own IPv4 addresses as dotted texts, as the system lists
  /// them (socketsystem::LocalIPv4Addresses): on POSIX every interface's
  /// that is up, loopback included; on Windows what the computer's name
  /// resolves to, which leaves loopback out. Read anew at every call. Raises
  /// EIdSocketError when the system cannot list them.
  std::vector<std::string> LocalAddresses() const;

  /// Entry index (counting from 0) of that list, read anew at this call and
  /// only that entry written as text. Raises EIdSocketError as
  /// LocalAddresses does, std::out_of_range when the list is shorter.
  std::string LocalAddress(size_t index) const;

  /// The last socket error of this thread, as a Windows socket number.
  static int WSGetLastError();

  /// For -1, raises EIdSocketError with the last socket error; any other
  /// result passes. Returns the result.
  static int CheckForSocketError(int result);

  /// Raises EIdSocketError for the given Windows socket number.
  [[noreturn]] static void RaiseSocketError(int lastError);
};

/// Parses four dot-separated decimal numbers of 0 to 255; false otherwise.
bool ParseDottedIPv4(const std::string& text, TIdIPv4& address);

/// Whether the text of a hosts file (lines of an address and its names,
/// '#' starting a comment) gives the name, compared without regard to
/// case, IPv6 addresses and no IPv4 one; the first of them in address. The
/// IPv6 loopback address counts as IPv4 too, as the system's look-up for
/// IPv4 gives such a name 127.0.0.1.
bool HostsGiveIPv6Only(const std::string& hosts, const std::string& name, TIdIPv6& address);
