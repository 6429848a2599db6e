// The socket stack and socket handle over BSD sockets.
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
#include "IdSocketHandle.h"
#include "IdStack.h"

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
    case EAI_SYSTEM: return TIdStack::WSGetLastError();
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

sockaddr_in SocketAddress(const TIdIPv4& address, int port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<uint16_t>(port));
  std::memcpy(&result.sin_addr, address.Bytes, 4);
  return result;
}

bool EqualsIgnoringCase(const std::string& text, const char* lowerCase) {
  return strcasecmp(text.c_str(), lowerCase) == 0;
}

}  // namespace

// ---- TIdStack ------------------------------------------------------------

TIdStack::TIdStack() = default;

int TIdStack::WSGetLastError() { return TranslateErrno(errno); }

TIdIPv4 TIdStack::ResolveHost(const std::string& host) const {
  TIdIPv4 address;
  if (EqualsIgnoringCase(host, "localhost")) return {{127, 0, 0, 1}};
  if (ParseDottedIPv4(host, address)) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0 || found == nullptr) RaiseSocketError(TranslateLookupError(code));
  std::memcpy(address.Bytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return address;
}

std::vector<std::string> TIdStack::LocalAddresses() const {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) RaiseSocketError(WSGetLastError());
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    addresses.push_back(TInAddrToString(reinterpret_cast<const uint8_t*>(&in->sin_addr)));
  }
  ::freeifaddrs(list);
  return addresses;
}

// ---- TIdSocketHandle -----------------------------------------------------

TIdSocketHandle::~TIdSocketHandle() { CloseSocket(); }

void TIdSocketHandle::AllocateSocket(TIdSocketType type, int protocol) {
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
  if (fd < 0) throw EIdInvalidSocket(RSCannotAllocateSocket);
  FHandle = fd;
}

void TIdSocketHandle::CloseSocket() {
  if (!HandleAllocated()) return;
  const int fd = static_cast<int>(FHandle);
  FHandle = InvalidHandle;
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void TIdSocketHandle::SetTimeToLive(int ttl) {
  TIdStack::CheckForSocketError(
      ::setsockopt(static_cast<int>(FHandle), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl));
}

void TIdSocketHandle::SetBroadcast(bool enabled) {
  const int value = enabled ? 1 : 0;
  TIdStack::CheckForSocketError(
      ::setsockopt(static_cast<int>(FHandle), SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

// Classic BPF over the IPv4 datagram: X := the header length; an ICMP type
// other than 0 and 8 passes; an echo passes only with the identifier, which
// the 16-bit load reads most significant byte first.
void TIdSocketHandle::FilterForeignEchoes(uint16_t identifier) {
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
  ::setsockopt(static_cast<int>(FHandle), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

void TIdSocketHandle::Bind() {
  TIdIPv4 local;
  if (!IP.empty() && !ParseDottedIPv4(IP, local)) TIdStack::RaiseSocketError(10049);
  const sockaddr_in address = SocketAddress(local, Port);
  TIdStack::CheckForSocketError(::bind(static_cast<int>(FHandle),
                                       reinterpret_cast<const sockaddr*>(&address),
                                       sizeof address));
}

int TIdSocketHandle::SendTo(const TIdIPv4& address, int port, const void* buffer, int size) {
  const sockaddr_in to = SocketAddress(address, port);
  const ssize_t sent = ::sendto(static_cast<int>(FHandle), buffer, static_cast<size_t>(size),
                                MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) {
    const int lastError = TIdStack::WSGetLastError();
    if (lastError == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig(RSPackageSizeTooBig);
    TIdStack::RaiseSocketError(lastError);
  }
  return static_cast<int>(sent);
}

bool TIdSocketHandle::Readable(int timeoutMs) {
  pollfd watch{static_cast<int>(FHandle), POLLIN, 0};
  return ::poll(&watch, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

int TIdSocketHandle::Receive(void* buffer, int size) {
  const ssize_t received = ::recv(static_cast<int>(FHandle), buffer, static_cast<size_t>(size), 0);
  return received < 0 ? -1 : static_cast<int>(received);
}
