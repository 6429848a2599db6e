#include "InterfaceList.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "SystemAddress.h"

namespace socketsystem {
namespace {

// The room the whole list needs, and one more so that a list that fits is
// told from one that was cut short. 0 when the system does not tell.
size_t NeededRoom(TInterfaceQueries& queries) {
  const int length = queries.ListLength();
  return length < 0 ? 0 : static_cast<size_t>(length) + 1;
}

// A full buffer may have been cut short, so then it asks again with the
// room the list needs, at least twice as much.
bool ListInterfaceAddresses(TInterfaceQueries& queries, std::vector<ifreq>& entries) {
  for (size_t room = 16;; room = std::max(room * 2, NeededRoom(queries))) {
    entries.resize(room);
    const int count = queries.ListAddresses(entries.data(), room);
    if (count < 0) return false;
    if (static_cast<size_t>(count) < room) {
      entries.resize(static_cast<size_t>(count));
      return true;
    }
  }
}

bool IsUp(TInterfaceQueries& queries, const ifreq& entry) {
  short flags = 0;
  return queries.InterfaceFlags(entry, flags) && (flags & IFF_UP) != 0;
}

}  // namespace

bool AddressesOfLinksThatAreUp(TInterfaceQueries& queries, std::vector<TIdIPv4>& addresses) {
  std::vector<ifreq> entries;
  if (!ListInterfaceAddresses(queries, entries)) return false;
  // The addresses of one interface come one after another: its flags are
  // asked once for all of them, not once per address.
  const ifreq* previous = nullptr;
  bool bUp = false;
  for (const ifreq& entry : entries) {
    if (!previous || std::strncmp(previous->ifr_name, entry.ifr_name, IFNAMSIZ) != 0)
      bUp = IsUp(queries, entry);
    previous = &entry;
    if (bUp && entry.ifr_addr.sa_family == AF_INET)
      addresses.push_back(PackAddress(&entry.ifr_addr));
  }
  return true;
}

}  // namespace socketsystem
