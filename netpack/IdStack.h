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

/// What a socket is bound to or sends to. IPv4 is the pack's one family: a
/// second one adds its address here and its case to the conversion into the
/// system's address in each system's file.
struct TIdSocketAddress {
  TIdIPv4 IPv4;
  uint16_t Port = 0;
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

  /// Dotted decimal text of an address, no leading zeros.
  static std::string TInAddrToString(const uint8_t bytes[4]);

  /// The IPv4 address of every interface that is up, loopback included, as
  /// dotted texts in the system's order; read anew at every call. Raises
  /// EIdSocketError when the system cannot list them.
  std::vector<std::string> LocalAddresses() const;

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
