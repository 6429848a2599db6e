// The pack's system calls over BSD sockets.
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "EchoFilter.h"
#include "ErrnoNumbers.h"
#include "IdException.h"
#include "IdSocketSystem.h"
#include "InterfaceList.h"
#include "SystemAddress.h"

namespace {

int Fd(socketsystem::TSocket socket) { return static_cast<int>(socket); }

// A descriptor closed on every way out.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The listing's questions as ioctl calls on one socket.
class TIoctlQueries : public socketsystem::TInterfaceQueries {
 public:
  explicit TIoctlQueries(int fd) : FFd(fd) {}

  int ListAddresses(ifreq* entries, size_t room) override {
    ifconf list{};
    list.ifc_len = static_cast<int>(room * sizeof(ifreq));
    list.ifc_req = entries;
    if (::ioctl(FFd, SIOCGIFCONF, &list) != 0) return -1;
    return static_cast<int>(static_cast<size_t>(list.ifc_len) / sizeof(ifreq));
  }

  // Without a buffer the kernel tells the whole list's length.
  int ListLength() override { return ListAddresses(nullptr, 0); }

  bool InterfaceFlags(const ifreq& entry, short& flags) override {
    ifreq request{};
    std::memcpy(request.ifr_name, entry.ifr_name, sizeof request.ifr_name);
    if (::ioctl(FFd, SIOCGIFFLAGS, &request) != 0) return false;
    flags = request.ifr_flags;
    return true;
  }

 private:
  int FFd;
};

// What an ICMP datagram socket is to report besides the bytes it reads.
void ReportIcmpArrivals(int fd, bool bIPv6) {
  const int on = 1;
  if (bIPv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    return;
  }
  ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_IP, IP_RECVOPTS, &on, sizeof on);
}

// One recvmsg with room for the sender and the ancillary data.
struct TMessageRead {
  TMessageRead(void* buffer, int size) : Data{buffer, static_cast<size_t>(size)} {}

  ssize_t From(int fd, int flags) {
    Message = {};
    Message.msg_name = &Sender;
    Message.msg_namelen = sizeof Sender;
    Message.msg_iov = &Data;
    Message.msg_iovlen = 1;
    Message.msg_control = Control;
    Message.msg_controllen = sizeof Control;
    return ::recvmsg(fd, &Message, flags);
  }

  sockaddr_storage Sender{};
  iovec Data;
  alignas(cmsghdr) char Control[256];
  msghdr Message{};
};

// An extended error from the error queue: an ICMP message names its sender
// and type; any other is the system's own, and fails the read.
bool TakeExtendedError(const cmsghdr* entry, TIcmpArrival& arrival) {
  const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(entry));
  if (error->ee_origin != SO_EE_ORIGIN_ICMP && error->ee_origin != SO_EE_ORIGIN_ICMP6) {
    errno = static_cast<int>(error->ee_errno);
    return false;
  }
  arrival.bError = true;
  arrival.ErrorType = error->ee_type;
  arrival.ErrorCode = error->ee_code;
  // Read from the error queue, the sender's place holds the destination
  // that the quoted header names.
  arrival.About = arrival.From;
  arrival.From = socketsystem::PackSocketAddress(SO_EE_OFFENDER(error));
  return true;
}

// The ancillary data of one read into arrival; false for an error of the
// system's own.
bool TakeAncillaryData(msghdr& message, TIcmpArrival& arrival) {
  for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
    const int level = entry->cmsg_level, type = entry->cmsg_type;
    if ((level == IPPROTO_IP && type == IP_TTL) ||
        (level == IPPROTO_IPV6 && type == IPV6_HOPLIMIT)) {
      std::memcpy(&arrival.HopLimit, CMSG_DATA(entry), sizeof arrival.HopLimit);
    } else if (level == IPPROTO_IP && type == IP_OPTIONS) {
      arrival.IPv4OptionsSize = static_cast<int>(entry->cmsg_len - CMSG_LEN(0));
    } else if ((level == IPPROTO_IP && type == IP_RECVERR) ||
               (level == IPPROTO_IPV6 && type == IPV6_RECVERR)) {
      if (!TakeExtendedError(entry, arrival)) return false;
    }
  }
  return true;
}

}  // namespace

namespace socketsystem {

void Start() {}

int LastError() { return WinsockNumberOfErrno(errno); }

TSocket Open(TIdSocketType type, int protocol, TIdIPVersion version) {
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const bool bIPv6 = version == TIdIPVersion::IPv6;
  const int fd = ::socket(bIPv6 ? AF_INET6 : AF_INET, kind | SOCK_CLOEXEC, protocol);
  if (fd < 0) return InvalidSocket;
  if (bIPv6 && type == TIdSocketType::Raw) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
  }
  if (type == TIdSocketType::IcmpDatagram) ReportIcmpArrivals(fd, bIPv6);
  return fd;
}

// The pack's sockets are datagram and raw sockets, never connected, so there
// is nothing to shut down before the close.
void Close(TSocket socket) { ::close(Fd(socket)); }

int SetTimeToLive(TSocket socket, int ttl) {
  return ::setsockopt(Fd(socket), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

int SetHopLimit(TSocket socket, int hops) {
  return ::setsockopt(Fd(socket), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
}

int PassOnlyIcmpv6Types(TSocket socket, const uint8_t* types, int count) {
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  for (int i = 0; i < count; ++i) ICMP6_FILTER_SETPASS(types[i], &filter);
  return ::setsockopt(Fd(socket), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

int SetBroadcast(TSocket socket, bool enabled) {
  const int value = enabled ? 1 : 0;
  return ::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
}

int Bind(TSocket socket, const TIdSocketAddress& local) {
  const TSystemAddress address = SystemAddress(local);
  return ::bind(Fd(socket), address.Address(), address.Size);
}

void FilterForeignEchoes(TSocket socket, uint16_t identifier, TIdIPVersion version) {
  sock_filter program[EchoFilterLength];
  WriteEchoFilter(identifier, version, program);
  const sock_fprog filter{EchoFilterLength, program};
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

int SendTo(TSocket socket, const void* buffer, int size, const TIdSocketAddress& to) {
  const TSystemAddress address = SystemAddress(to);
  const ssize_t sent = ::sendto(Fd(socket), buffer, static_cast<size_t>(size), MSG_NOSIGNAL,
                                address.Address(), address.Size);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

bool WaitReadable(TSocket socket, int timeoutMs) {
  pollfd watch{Fd(socket), POLLIN, 0};
  return ::poll(&watch, 1, timeoutMs) > 0;
}

int Receive(TSocket socket, void* buffer, int size) {
  const ssize_t received = ::recv(Fd(socket), buffer, static_cast<size_t>(size), 0);
  return received < 0 ? -1 : static_cast<int>(received);
}

int ReceiveFrom(TSocket socket, void* buffer, int size, TIdSocketAddress& from, int& hopLimit) {
  TMessageRead read(buffer, size);
  const ssize_t received = read.From(Fd(socket), 0);
  if (received < 0) return -1;
  from.Version = TIdIPVersion::IPv6;
  from.IPv6 = PackAddress6(reinterpret_cast<const sockaddr*>(&read.Sender));
  hopLimit = 0;
  msghdr& message = read.Message;
  for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
    if (entry->cmsg_level == IPPROTO_IPV6 && entry->cmsg_type == IPV6_HOPLIMIT) {
      std::memcpy(&hopLimit, CMSG_DATA(entry), sizeof hopLimit);
    }
  }
  return static_cast<int>(received);
}

// The message first, as that is what comes almost always; when there is
// none, or a pending error makes the read fail with its reason, the error
// queue tells which ICMP error it was.
int ReceiveIcmp(TSocket socket, void* buffer, int size, TIcmpArrival& arrival) {
  TMessageRead read(buffer, size);
  ssize_t received = read.From(Fd(socket), MSG_DONTWAIT);
  if (received < 0) {
    const int reason = errno;
    received = read.From(Fd(socket), MSG_ERRQUEUE | MSG_DONTWAIT);
    if (received < 0) errno = reason;
  }
  if (received < 0) return -1;
  arrival = {};
  arrival.From = PackSocketAddress(reinterpret_cast<const sockaddr*>(&read.Sender));
  if (!TakeAncillaryData(read.Message, arrival)) return -1;
  return static_cast<int>(received);
}

int LocalAddress(TSocket socket, TIdSocketAddress& local) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  local = PackSocketAddress(reinterpret_cast<const sockaddr*>(&address));
  return 0;
}

bool ParseIPv6(const char* text, uint8_t bytes[16]) {
  return ::inet_pton(AF_INET6, text, bytes) == 1;
}

uint32_t InterfaceIndex(const char* name) { return ::if_nametoindex(name); }

bool LookUp(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
            int& lastError) {
  int code = 0;
  const bool bFound = LookUpTarget(name, family, address, code);
  // errno still tells of a failure of the system (EAI_SYSTEM): nothing ran
  // after the look-up that failed.
  lastError = code != 0 ? WinsockNumberOfLookUpFailure(code, errno) : 0;
  return bFound;
}

bool ReadHostsFile(std::string& text) {
  std::ifstream file("/etc/hosts", std::ios::binary);
  if (!file) return false;
  std::ostringstream read;
  read << file.rdbuf();
  text = read.str();
  return true;
}

// SIOCGIFCONF and SIOCGIFFLAGS rather than getifaddrs: getifaddrs also dumps
// every link's whole description over netlink, three times the work for the
// addresses and flags used here, and its code is a block of the C library
// that nothing else of the program needs.
int LocalIPv4Addresses(std::vector<TIdIPv4>& addresses) {
  const TDescriptor query{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (query.Fd < 0) return LastError();
  TIoctlQueries queries(query.Fd);
  return AddressesOfLinksThatAreUp(queries, addresses) ? 0 : LastError();
}

}  // namespace socketsystem
