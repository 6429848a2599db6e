// The machine's own IPv4 addresses read from the list of interface
// addresses that a BSD socket gives (SIOCGIFCONF), over the few questions the
// listing asks the system. Not for the pack's callers.
#pragma once

#include <net/if.h>

#include <cstddef>
#include <vector>

#include "IdStack.h"

namespace socketsystem {

/// The system's answers to the listing: on the system, ioctl calls on one
/// socket; in tests, a table.
class TInterfaceQueries {
 public:
  virtual ~TInterfaceQueries() = default;

  /// Writes the first entries of the list of interface addresses, at most
  /// room of them, one address each; the count written, or -1 on failure
  /// (the reason in errno).
  virtual int ListAddresses(ifreq* entries, size_t room) = 0;

  /// The count of entries that the whole list holds now; -1 when the system
  /// does not tell.
  virtual int ListLength() = 0;

  /// The flags of the interface that entry names (an alias label names its
  /// interface); false when there is no such interface any more.
  virtual bool InterfaceFlags(const ifreq& entry, short& flags) = 0;
};

/// Appends the IPv4 address of every interface that is up, loopback
/// included, in the order of the list; an entry of another family is left
/// out. False when the list cannot be read (the reason in errno), with
/// nothing appended.
bool AddressesOfLinksThatAreUp(TInterfaceQueries& queries, std::vector<TIdIPv4>& addresses);

}  // namespace socketsystem
