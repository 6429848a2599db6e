// The socket stack and socket handle over Winsock 2. Its error numbers are
// the pack's own, so they pass through unchanged.
#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdStack.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

namespace {

// Winsock is started once, on first use, and left running until the process
// ends; a failed start leaves every later socket call to fail on its own.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

sockaddr_in SocketAddress(const TIdIPv4& address, int port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<u_short>(port));
  std::memcpy(&result.sin_addr, address.Bytes, 4);
  return result;
}

SOCKET Socket(intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

// ---- TIdStack ------------------------------------------------------------

TIdStack::TIdStack() { StartWinsock(); }

int TIdStack::WSGetLastError() { return ::WSAGetLastError(); }

TIdIPv4 TIdStack::ResolveHost(const std::string& host) const {
  TIdIPv4 address;
  if (::_stricmp(host.c_str(), "localhost") == 0) return {{127, 0, 0, 1}};
  if (ParseDottedIPv4(host, address)) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0 || found == nullptr) RaiseSocketError(code != 0 ? code : Id_WSAHOST_NOT_FOUND);
  std::memcpy(address.Bytes, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return address;
}

// As Windows has it, the machine's addresses are what its own name resolves
// to: those of its network adapters, without the loopback address.
std::vector<std::string> TIdStack::LocalAddresses() const {
  char name[256] = {};
  if (::gethostname(name, sizeof name) != 0) RaiseSocketError(WSGetLastError());
  const hostent* host = ::gethostbyname(name);
  if (host == nullptr) RaiseSocketError(WSGetLastError());
  std::vector<std::string> addresses;
  if (host->h_addrtype != AF_INET || host->h_length != 4) return addresses;
  for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
    addresses.push_back(TInAddrToString(reinterpret_cast<const uint8_t*>(*entry)));
  }
  return addresses;
}

// ---- TIdSocketHandle -----------------------------------------------------

TIdSocketHandle::~TIdSocketHandle() { CloseSocket(); }

void TIdSocketHandle::AllocateSocket(TIdSocketType type, int protocol) {
  StartWinsock();
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const SOCKET handle = ::WSASocketW(AF_INET, kind, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) throw EIdInvalidSocket(RSCannotAllocateSocket);
  FHandle = static_cast<intptr_t>(handle);
}

void TIdSocketHandle::CloseSocket() {
  if (!HandleAllocated()) return;
  const SOCKET handle = Socket(FHandle);
  FHandle = InvalidHandle;
  ::shutdown(handle, SD_SEND);
  ::closesocket(handle);
}

void TIdSocketHandle::SetTimeToLive(int ttl) {
  TIdStack::CheckForSocketError(::setsockopt(Socket(FHandle), IPPROTO_IP, IP_TTL,
                                             reinterpret_cast<const char*>(&ttl), sizeof ttl));
}

// Winsock has no socket filter; the reader checks the identifier itself.
void TIdSocketHandle::FilterForeignEchoes(uint16_t) {}

void TIdSocketHandle::SetBroadcast(bool enabled) {
  const BOOL value = enabled ? TRUE : FALSE;
  TIdStack::CheckForSocketError(::setsockopt(Socket(FHandle), SOL_SOCKET, SO_BROADCAST,
                                             reinterpret_cast<const char*>(&value), sizeof value));
}

void TIdSocketHandle::Bind() {
  TIdIPv4 local;
  if (!IP.empty() && !ParseDottedIPv4(IP, local)) TIdStack::RaiseSocketError(WSAEADDRNOTAVAIL);
  const sockaddr_in address = SocketAddress(local, Port);
  TIdStack::CheckForSocketError(
      ::bind(Socket(FHandle), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int TIdSocketHandle::SendTo(const TIdIPv4& address, int port, const void* buffer, int size) {
  const sockaddr_in to = SocketAddress(address, port);
  const int sent = ::sendto(Socket(FHandle), static_cast<const char*>(buffer), size, 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent == SOCKET_ERROR) {
    const int lastError = TIdStack::WSGetLastError();
    if (lastError == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig(RSPackageSizeTooBig);
    TIdStack::RaiseSocketError(lastError);
  }
  return sent;
}

bool TIdSocketHandle::Readable(int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Socket(FHandle), &readable);
  timeval timeout{timeoutMs / 1000, timeoutMs % 1000 * 1000};
  return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

int TIdSocketHandle::Receive(void* buffer, int size) {
  const int received = ::recv(Socket(FHandle), static_cast<char*>(buffer), size, 0);
  return received == SOCKET_ERROR ? -1 : received;
}
