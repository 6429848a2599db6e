// The pack's system calls over BSD sockets.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "IdException.h"
#include "IdSocketSystem.h"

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

// The system's address for one of the pack's.
sockaddr_in SystemAddress(const TIdSocketAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(address.Port);
  std::memcpy(&result.sin_addr, address.IPv4.Bytes, 4);
  return result;
}

TIdIPv4 PackAddress(const sockaddr* address) {
  TIdIPv4 result;
  std::memcpy(result.Bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  return result;
}

int Fd(socketsystem::TSocket socket) { return static_cast<int>(socket); }

}  // namespace

namespace socketsystem {

void Start() {}

int LastError() { return TranslateErrno(errno); }

TSocket Open(TIdSocketType type, int protocol) {
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
  return fd < 0 ? InvalidSocket : fd;
}

void Close(TSocket socket) {
  ::shutdown(Fd(socket), SHUT_WR);
  ::close(Fd(socket));
}

int SetTimeToLive(TSocket socket, int ttl) {
  return ::setsockopt(Fd(socket), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

int SetBroadcast(TSocket socket, bool enabled) {
  const int value = enabled ? 1 : 0;
  return ::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
}

int Bind(TSocket socket, const TIdSocketAddress& local) {
  const sockaddr_in address = SystemAddress(local);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Classic BPF over the IPv4 datagram: X := the header length; an ICMP type
// other than 0 and 8 passes; an echo passes only with the identifier, which
// the 16-bit load reads most significant byte first.
void FilterForeignEchoes(TSocket socket, uint16_t identifier) {
  const uint16_t loaded = static_cast<uint16_t>(identifier << 8 | identifier >> 8);
  sock_filter program[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 8, 1, 0),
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
  const sockaddr_in address = SystemAddress(to);
  const ssize_t sent =
      ::sendto(Fd(socket), buffer, static_cast<size_t>(size), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), sizeof address);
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

bool LookUpIPv4(const std::string& name, TIdIPv4& address, int& lastError) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  lastError = code != 0 ? TranslateLookupError(code) : 0;
  if (code != 0 || found == nullptr) return false;
  address = PackAddress(found->ai_addr);
  ::freeaddrinfo(found);
  return true;
}

int LocalIPv4Addresses(std::vector<TIdIPv4>& addresses) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return LastError();
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    addresses.push_back(PackAddress(entry->ifa_addr));
  }
  ::freeifaddrs(list);
  return 0;
}

}  // namespace socketsystem
