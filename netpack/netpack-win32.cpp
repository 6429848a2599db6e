// The pack's system calls over Winsock 2. Its error numbers are the pack's
// own, so they pass through unchanged.
#include "IdException.h"
#include "IdSocketSystem.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <iphlpapi.h>
#include <mswsock.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers, which it needs.
#include <icmpapi.h>

#include "EchoService.h"
#include "SystemAddress.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace {

// WSARecvMsg, which alone tells the hop limit, is an extension that each
// socket is asked for; null when the system has none.
LPFN_WSARECVMSG RecvMsgOf(SOCKET socket) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD size = 0;
  if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &size, nullptr, nullptr) != 0) {
    return nullptr;
  }
  return function;
}

TIdIPv4 AddressOfBytes(const void* inAddr) {
  TIdIPv4 result;
  std::memcpy(result.Bytes, inAddr, 4);
  return result;
}

SOCKET Socket(socketsystem::TSocket handle) { return static_cast<SOCKET>(handle); }

constexpr DWORD EchoServiceTimeoutMs = 5000;

// The system's echo service where the raw socket is refused: one exchange
// runs whole in the send, and what it ended with waits for the read.
struct TEchoService {
  HANDLE File = INVALID_HANDLE_VALUE;
  TEchoExchange Exchange;
  alignas(8) uint8_t Reply[1024] = {};
};

TEchoService* ServiceOf(socketsystem::TSocket handle) {
  return static_cast<TEchoService*>(EchoServiceOf(handle));
}

socketsystem::TSocket OpenEchoService(bool bIPv6) {
  auto* service = new (std::nothrow) TEchoService;
  if (service == nullptr) return socketsystem::InvalidSocket;
  service->Exchange.bIPv6 = bIPv6;
  service->File = bIPv6 ? ::Icmp6CreateFile() : ::IcmpCreateFile();
  if (service->File == INVALID_HANDLE_VALUE) {
    delete service;
    return socketsystem::InvalidSocket;
  }
  return EchoServiceHandle(service);
}

// ICMPV6_ECHO_REPLY of iphlpapi, which the headers of mingw-w64 lack; its
// address is packed.
#pragma pack(push, 1)
struct TIcmpv6ReplyAddress {
  USHORT Port;
  ULONG FlowInfo;
  uint8_t Bytes[16];
  ULONG ScopeId;
};
#pragma pack(pop)
struct TIcmpv6EchoReply {
  TIcmpv6ReplyAddress Address;
  ULONG Status;
  unsigned int RoundTripTime;
};

struct TServiceAnswer {
  DWORD Status;
  const void* Data;  // what came back behind the ICMP header
  int DataSize;
};

TServiceAnswer EchoIPv4(TEchoService& service, const TIdSocketAddress& to, const uint8_t* request,
                        int size) {
  IP_OPTION_INFORMATION options{};
  options.Ttl = service.Exchange.Ttl;
  IPAddr target;
  std::memcpy(&target, to.IPv4.Bytes, 4);
  const DWORD count = ::IcmpSendEcho2(service.File, nullptr, nullptr, nullptr, target,
                                      const_cast<uint8_t*>(request + EchoHeaderSize),
                                      static_cast<WORD>(size - EchoHeaderSize), &options,
                                      service.Reply, sizeof service.Reply, EchoServiceTimeoutMs);
  if (count == 0) return {::GetLastError(), nullptr, 0};
  const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(service.Reply);
  TIcmpArrival& arrival = service.Exchange.Arrival;
  arrival.From.IPv4 = AddressOfBytes(&reply->Address);
  arrival.HopLimit = reply->Options.Ttl;
  arrival.IPv4OptionsSize = reply->Options.OptionsSize;
  return {reply->Status, reply->Data, reply->DataSize};
}

// The ICMPv6 reply tells neither its data nor its hop limit: a reply the
// service accepts carries the request's data back.
TServiceAnswer EchoIPv6(TEchoService& service, const TIdSocketAddress& to, const uint8_t* request,
                        int size) {
  IP_OPTION_INFORMATION options{};
  options.Ttl = service.Exchange.Ttl;
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;
  const socketsystem::TSystemAddress target = socketsystem::SystemAddress(to);
  const DWORD count = ::Icmp6SendEcho2(
      service.File, nullptr, nullptr, nullptr, &source,
      reinterpret_cast<sockaddr_in6*>(const_cast<sockaddr*>(target.Address())),
      const_cast<uint8_t*>(request + EchoHeaderSize), static_cast<WORD>(size - EchoHeaderSize),
      &options, service.Reply, sizeof service.Reply, EchoServiceTimeoutMs);
  if (count == 0) return {::GetLastError(), nullptr, 0};
  const auto* reply = reinterpret_cast<const TIcmpv6EchoReply*>(service.Reply);
  TIcmpArrival& arrival = service.Exchange.Arrival;
  arrival.From.Version = TIdIPVersion::IPv6;
  std::memcpy(arrival.From.IPv6.Bytes, reply->Address.Bytes, 16);
  arrival.From.IPv6.ScopeId = reply->Address.ScopeId;
  return {reply->Status, request + EchoHeaderSize, size - EchoHeaderSize};
}

// One whole exchange; a failure fails the send as the raw socket's would.
int EchoThroughService(TEchoService& service, const uint8_t* request, int size,
                       const TIdSocketAddress& to) {
  BeginEchoExchange(service.Exchange, request);
  service.Exchange.Arrival.About = to;  // the service tells of its own request alone
  const TServiceAnswer answer = service.Exchange.bIPv6 ? EchoIPv6(service, to, request, size)
                                                       : EchoIPv4(service, to, request, size);
  int socketError = 0;
  const int sent = EndEchoExchange(service.Exchange, request, size, answer.Status, answer.Data,
                                   answer.DataSize, socketError);
  if (sent < 0) ::WSASetLastError(socketError);
  return sent;
}

}  // namespace

namespace socketsystem {

// Winsock is started once, on first use, and left running until the process
// ends; a failed start leaves every later socket call to fail on its own.
void Start() {
  static const bool bStarted = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)bStarted;
}

int LastError() { return ::WSAGetLastError(); }

TSocket Open(TIdSocketType type, int protocol, TIdIPVersion version) {
  if (type == TIdSocketType::IcmpDatagram) return OpenEchoService(version == TIdIPVersion::IPv6);
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const bool bIPv6 = version == TIdIPVersion::IPv6;
  const SOCKET handle = ::WSASocketW(bIPv6 ? AF_INET6 : AF_INET, kind, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return InvalidSocket;
  if (bIPv6 && type == TIdSocketType::Raw) {
    const DWORD on = 1;
    ::setsockopt(handle, IPPROTO_IPV6, IPV6_HOPLIMIT, reinterpret_cast<const char*>(&on),
                 sizeof on);
  }
  return static_cast<TSocket>(handle);
}

// The pack's sockets are datagram and raw sockets, never connected, so there
// is nothing to shut down before the close.
void Close(TSocket socket) {
  if (TEchoService* service = ServiceOf(socket)) {
    ::IcmpCloseHandle(service->File);
    delete service;
    return;
  }
  ::closesocket(Socket(socket));
}

int SetTimeToLive(TSocket socket, int ttl) {
  if (TEchoService* service = ServiceOf(socket)) {
    service->Exchange.Ttl = static_cast<uint8_t>(ttl);
    return 0;
  }
  return ::setsockopt(Socket(socket), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl),
                      sizeof ttl);
}

int SetHopLimit(TSocket socket, int hops) {
  if (ServiceOf(socket)) return SetTimeToLive(socket, hops);
  return ::setsockopt(Socket(socket), IPPROTO_IPV6, IPV6_UNICAST_HOPS,
                      reinterpret_cast<const char*>(&hops), sizeof hops);
}

// Winsock has no ICMPv6 type filter; the reader passes over other types.
int PassOnlyIcmpv6Types(TSocket, const uint8_t*, int) { return 0; }

int SetBroadcast(TSocket socket, bool enabled) {
  const BOOL value = enabled ? TRUE : FALSE;
  return ::setsockopt(Socket(socket), SOL_SOCKET, SO_BROADCAST,
                      reinterpret_cast<const char*>(&value), sizeof value);
}

int Bind(TSocket socket, const TIdSocketAddress& local) {
  const TSystemAddress address = SystemAddress(local);
  return ::bind(Socket(socket), address.Address(), address.Size);
}

// Winsock has no socket filter; the reader checks the identifier itself.
void FilterForeignEchoes(TSocket, uint16_t, TIdIPVersion) {}

int SendTo(TSocket socket, const void* buffer, int size, const TIdSocketAddress& to) {
  if (TEchoService* service = ServiceOf(socket)) {
    return EchoThroughService(*service, static_cast<const uint8_t*>(buffer), size, to);
  }
  const TSystemAddress address = SystemAddress(to);
  const int sent = ::sendto(Socket(socket), static_cast<const char*>(buffer), size, 0,
                            address.Address(), address.Size);
  return sent == SOCKET_ERROR ? -1 : sent;
}

bool WaitReadable(TSocket socket, int timeoutMs) {
  if (const TEchoService* service = ServiceOf(socket)) return service->Exchange.bPending;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Socket(socket), &readable);
  timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
  return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

int Receive(TSocket socket, void* buffer, int size) {
  const int received = ::recv(Socket(socket), static_cast<char*>(buffer), size, 0);
  return received == SOCKET_ERROR ? -1 : received;
}

// Without WSARecvMsg the hop limit stays 0.
int ReceiveFrom(TSocket socket, void* buffer, int size, TIdSocketAddress& from, int& hopLimit) {
  sockaddr_in6 sender{};
  WSABUF data{static_cast<ULONG>(size), static_cast<char*>(buffer)};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(INT))] = {};
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&sender);
  message.namelen = sizeof sender;
  message.lpBuffers = &data;
  message.dwBufferCount = 1;
  message.Control = {sizeof control, control};
  DWORD received = 0;
  hopLimit = 0;
  const LPFN_WSARECVMSG recvMsg = RecvMsgOf(Socket(socket));
  if (recvMsg == nullptr) {
    int senderSize = sizeof sender;
    const int n = ::recvfrom(Socket(socket), static_cast<char*>(buffer), size, 0,
                             reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n == SOCKET_ERROR) return -1;
    received = static_cast<DWORD>(n);
    message.Control.len = 0;
  } else if (recvMsg(Socket(socket), &message, &received, nullptr, nullptr) != 0) {
    return -1;
  }
  from.Version = TIdIPVersion::IPv6;
  from.IPv6 = PackAddress6(reinterpret_cast<const sockaddr*>(&sender));
  for (WSACMSGHDR* entry = message.Control.len ? WSA_CMSG_FIRSTHDR(&message) : nullptr; entry;
       entry = WSA_CMSG_NXTHDR(&message, entry)) {
    if (entry->cmsg_level == IPPROTO_IPV6 && entry->cmsg_type == IPV6_HOPLIMIT) {
      std::memcpy(&hopLimit, WSA_CMSG_DATA(entry), sizeof hopLimit);
    }
  }
  return static_cast<int>(received);
}

int ReceiveIcmp(TSocket socket, void* buffer, int size, TIcmpArrival& arrival) {
  TEchoService* service = ServiceOf(socket);
  if (service == nullptr) {
    ::WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  const int n = ReadEchoAnswer(service->Exchange, buffer, size, arrival);
  if (n < 0) ::WSASetLastError(WSAEWOULDBLOCK);
  return n;
}

// The service's answers are handed on with the request's own identifier;
// given as the port, it reads back as that, as on a datagram socket of
// Linux.
int LocalAddress(TSocket socket, TIdSocketAddress& local) {
  if (const TEchoService* service = ServiceOf(socket)) {
    local = {};
    local.Version = service->Exchange.bIPv6 ? TIdIPVersion::IPv6 : TIdIPVersion::IPv4;
    local.Port = EchoExchangePort(service->Exchange);
    return 0;
  }
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getsockname(Socket(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  local = PackSocketAddress(reinterpret_cast<const sockaddr*>(&address));
  return 0;
}

bool ParseIPv6(const char* text, uint8_t bytes[16]) {
  return ::inet_pton(AF_INET6, text, bytes) == 1;
}

uint32_t InterfaceIndex(const char* name) { return ::if_nametoindex(name); }

// The look-up's failures are Winsock numbers already.
bool LookUp(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
            int& lastError) {
  return LookUpTarget(name, family, address, lastError);
}

bool ReadHostsFile(std::string& text) {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::ifstream file(std::string(folder) + "\\drivers\\etc\\hosts", std::ios::binary);
  if (!file) return false;
  std::ostringstream read;
  read << file.rdbuf();
  text = read.str();
  return true;
}

// As Windows has it, the machine's addresses are what its own name resolves
// to: those of its network adapters, without the loopback address.
int LocalIPv4Addresses(std::vector<TIdIPv4>& addresses) {
  char name[256] = {};
  if (::gethostname(name, sizeof name) != 0) return LastError();
  const hostent* host = ::gethostbyname(name);
  if (host == nullptr) return LastError();
  if (host->h_addrtype != AF_INET || host->h_length != 4) return 0;
  for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
    addresses.push_back(AddressOfBytes(*entry));
  }
  return 0;
}

}  // namespace socketsystem
