// The pack's system calls over Winsock 2. Its error numbers are the pack's
// own, so they pass through unchanged.
#include "IdException.h"
#include "IdSocketSystem.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

namespace {

// The system's address for one of the pack's.
sockaddr_in SystemAddress(const TIdSocketAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(address.Port);
  std::memcpy(&result.sin_addr, address.IPv4.Bytes, 4);
  return result;
}

TIdIPv4 PackAddress(const void* inAddr) {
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

TSocket Open(TIdSocketType type, int protocol) {
  const int kind = type == TIdSocketType::Raw ? SOCK_RAW : SOCK_DGRAM;
  const SOCKET handle = ::WSASocketW(AF_INET, kind, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return handle == INVALID_SOCKET ? InvalidSocket : static_cast<TSocket>(handle);
}

void Close(TSocket socket) {
  ::shutdown(Socket(socket), SD_SEND);
  ::closesocket(Socket(socket));
}

int SetTimeToLive(TSocket socket, int ttl) {
  return ::setsockopt(Socket(socket), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl),
                      sizeof ttl);
}

int SetBroadcast(TSocket socket, bool enabled) {
  const BOOL value = enabled ? TRUE : FALSE;
  return ::setsockopt(Socket(socket), SOL_SOCKET, SO_BROADCAST,
                      reinterpret_cast<const char*>(&value), sizeof value);
}

int Bind(TSocket socket, const TIdSocketAddress& local) {
  const sockaddr_in address = SystemAddress(local);
  return ::bind(Socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Winsock has no socket filter; the reader checks the identifier itself.
void FilterForeignEchoes(TSocket, uint16_t) {}

int SendTo(TSocket socket, const void* buffer, int size, const TIdSocketAddress& to) {
  const sockaddr_in address = SystemAddress(to);
  const int sent = ::sendto(Socket(socket), static_cast<const char*>(buffer), size, 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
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

// The look-up's failures are Winsock numbers already.
bool LookUpIPv4(const std::string& name, TIdIPv4& address, int& lastError) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  lastError = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (lastError != 0 || found == nullptr) return false;
  address = PackAddress(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  ::freeaddrinfo(found);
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
    addresses.push_back(PackAddress(*entry));
  }
  return 0;
}

}  // namespace socketsystem
