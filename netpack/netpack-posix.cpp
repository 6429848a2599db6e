// The pack's system calls over BSD sockets.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "IdException.h"
#include "IdSocketSystem.h"
#include "SystemAddress.h"

namespace {

// The name lookup's failure as a Windows socket number.
int TranslateLookupError(int code) {
  switch (code) {
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return socketsystem::LastError();
    default: return Id_WSAHOST_NOT_FOUND;
  }
}

// errno as a Windows socket number: Winsock numbers the BSD errors from
// 10000 on, in the BSD order.
int TranslateErrno(int code) {
  switch (code) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return Id_WSAEMSGSIZE;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return Id_WSAENETUNREACH;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return code;
  }
}

int Fd(socketsystem::TSocket socket) { return static_cast<int>(socket); }

// A descriptor closed on every way out.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The entries the list of interface addresses needs room for, and one more:
// without a buffer the kernel tells its length. 0 when it does not.
size_t NeededRoom(int fd) {
  ifconf size{};
  if (::ioctl(fd, SIOCGIFCONF, &size) != 0) return 0;
  return static_cast<size_t>(size.ifc_len) / sizeof(ifreq) + 1;
}

// The IPv4 address of every interface, one entry per address, named by its
// label. A full buffer may have been cut short, so then it asks again with
// the room the list needs, at least twice as much.
bool ListInterfaceAddresses(int fd, std::vector<ifreq>& entries) {
  for (size_t room = 16;; room = std::max(room * 2, NeededRoom(fd))) {
    entries.resize(room);
    ifconf list{};
    list.ifc_len = static_cast<int>(room * sizeof(ifreq));
    list.ifc_req = entries.data();
    if (::ioctl(fd, SIOCGIFCONF, &list) != 0) return false;
    const size_t count = static_cast<size_t>(list.ifc_len) / sizeof(ifreq);
    if (count < room) {
      entries.resize(count);
      return true;
    }
  }
}

// Whether the interface of entry is up; the kernel reads an alias label
// ("eth0:1") as its interface. An interface gone since the listing is not.
bool IsUp(int fd, const ifreq& entry) {
  ifreq flags{};
  std::memcpy(flags.ifr_name, entry.ifr_name, sizeof flags.ifr_name);
  return ::ioctl(fd, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags & IFF_UP) != 0;
}

}  // namespace

namespace socketsystem {

void Start() {}

int LastError() { return TranslateErrno(errno); }

TSocket Open(TIdSocketType type, int protocol, TIdIPVersion version) {
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const bool bIPv6 = version == TIdIPVersion::IPv6;
  const int fd = ::socket(bIPv6 ? AF_INET6 : AF_INET, kind | SOCK_CLOEXEC, protocol);
  if (fd < 0) return InvalidSocket;
  if (bIPv6 && type == TIdSocketType::Raw) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
  }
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

// Classic BPF over the IPv4 datagram: X := the header length; an ICMP type
// other than 0 and 8 passes; an echo passes only with the identifier, which
// the 16-bit load reads most significant byte first. Over an ICMPv6 message
// X stays 0 and the echo types are 129 and 128.
void FilterForeignEchoes(TSocket socket, uint16_t identifier, TIdIPVersion version) {
  const uint16_t loaded = static_cast<uint16_t>(identifier << 8 | identifier >> 8);
  const bool bIPv6 = version == TIdIPVersion::IPv6;
  const sock_filter headerLength[] = {BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
                                      BPF_STMT(BPF_LDX | BPF_IMM, 0)};
  sock_filter program[] = {
      headerLength[bIPv6 ? 1 : 0],
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bIPv6 ? 129u : 0u, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bIPv6 ? 128u : 8u, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, loaded, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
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
  sockaddr_in6 sender{};
  iovec data{buffer, static_cast<size_t>(size)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof sender;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t received = ::recvmsg(Fd(socket), &message, 0);
  if (received < 0) return -1;
  from.Version = TIdIPVersion::IPv6;
  from.IPv6 = PackAddress6(reinterpret_cast<const sockaddr*>(&sender));
  hopLimit = 0;
  for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry; entry = CMSG_NXTHDR(&message, entry)) {
    if (entry->cmsg_level == IPPROTO_IPV6 && entry->cmsg_type == IPV6_HOPLIMIT) {
      std::memcpy(&hopLimit, CMSG_DATA(entry), sizeof hopLimit);
    }
  }
  return static_cast<int>(received);
}

bool ParseIPv6(const char* text, uint8_t bytes[16]) {
  return ::inet_pton(AF_INET6, text, bytes) == 1;
}

uint32_t InterfaceIndex(const char* name) { return ::if_nametoindex(name); }

bool LookUp(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
            int& lastError) {
  addrinfo hints{};
  hints.ai_family = family == TIdIPVersion::IPv4 ? AF_INET : AF_INET6;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  lastError = code != 0 ? TranslateLookupError(code) : 0;
  if (code != 0 || found == nullptr) return false;
  const bool bChosen = ChooseTarget(found, address);
  ::freeaddrinfo(found);
  return bChosen;
}

// SIOCGIFCONF and SIOCGIFFLAGS rather than getifaddrs: getifaddrs also dumps
// every link's whole description over netlink, three times the work for the
// addresses and flags used here, and its code is a block of the C library
// that nothing else of the program needs.
int LocalIPv4Addresses(std::vector<TIdIPv4>& addresses) {
  const TDescriptor query{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (query.Fd < 0) return LastError();
  std::vector<ifreq> entries;
  if (!ListInterfaceAddresses(query.Fd, entries)) return LastError();
  // The addresses of one interface come one after another: its flags are
  // asked once for all of them, not once per address.
  const ifreq* previous = nullptr;
  bool bUp = false;
  for (const ifreq& entry : entries) {
    if (!previous || std::strncmp(previous->ifr_name, entry.ifr_name, IFNAMSIZ) != 0)
      bUp = IsUp(query.Fd, entry);
    previous = &entry;
    if (bUp) addresses.push_back(PackAddress(&entry.ifr_addr));
  }
  return 0;
}

}  // namespace socketsystem
