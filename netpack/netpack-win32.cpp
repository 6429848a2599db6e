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

#include "SystemAddress.h"

#include <cstring>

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

}  // namespace

namespace socketsystem {

// Winsock is started once, on first use, and left running until the process
// ends; a failed start leaves every later socket call to fail on its own.
void Start() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

int LastError() { return ::WSAGetLastError(); }

TSocket Open(TIdSocketType type, int protocol, TIdIPVersion version) {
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
void Close(TSocket socket) { ::closesocket(Socket(socket)); }

int SetTimeToLive(TSocket socket, int ttl) {
  return ::setsockopt(Socket(socket), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl),
                      sizeof ttl);
}

int SetHopLimit(TSocket socket, int hops) {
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
  const TSystemAddress address = SystemAddress(to);
  const int sent = ::sendto(Socket(socket), static_cast<const char*>(buffer), size, 0,
                            address.Address(), address.Size);
  return sent == SOCKET_ERROR ? -1 : sent;
}

bool WaitReadable(TSocket socket, int timeoutMs) {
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

bool ParseIPv6(const char* text, uint8_t bytes[16]) {
  return ::inet_pton(AF_INET6, text, bytes) == 1;
}

uint32_t InterfaceIndex(const char* name) { return ::if_nametoindex(name); }

// The look-up's failures are Winsock numbers already.
bool LookUp(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
            int& lastError) {
  addrinfo hints{};
  hints.ai_family = family == TIdIPVersion::IPv4 ? AF_INET : AF_INET6;
  addrinfo* found = nullptr;
  lastError = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (lastError != 0 || found == nullptr) return false;
  const bool bChosen = ChooseTarget(found, address);
  ::freeaddrinfo(found);
  return bChosen;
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
