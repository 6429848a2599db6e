#include "IdStack.h"

#include <cctype>
#include <cstdio>

#include "IdException.h"
#include "IdSocketSystem.h"

namespace {

bool IsLocalHostName(const std::string& host) {
  static constexpr char LocalHost[] = "localhost";
  if (host.size() != sizeof LocalHost - 1) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(host[i])) != LocalHost[i]) return false;
  }
  return true;
}

}  // namespace

bool ParseDottedIPv4(const std::string& text, TIdIPv4& address) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      if (++digits > 3) return false;
      ++pos;
    }
    if (digits == 0 || value > 255) return false;
    address.Bytes[part] = static_cast<uint8_t>(value);
  }
  return pos == text.size();
}

TIdStack::TIdStack() { socketsystem::Start(); }

TIdIPv4 TIdStack::ResolveHost(const std::string& host) const {
  TIdIPv4 address;
  if (IsLocalHostName(host)) return {{127, 0, 0, 1}};
  if (ParseDottedIPv4(host, address)) return address;
  int lastError = 0;
  if (!socketsystem::LookUpIPv4(host, address, lastError)) {
    RaiseSocketError(lastError != 0 ? lastError : Id_WSAHOST_NOT_FOUND);
  }
  return address;
}

std::vector<std::string> TIdStack::LocalAddresses() const {
  std::vector<TIdIPv4> found;
  const int lastError = socketsystem::LocalIPv4Addresses(found);
  if (lastError != 0) RaiseSocketError(lastError);
  std::vector<std::string> addresses;
  for (const TIdIPv4& address : found) addresses.push_back(TInAddrToString(address.Bytes));
  return addresses;
}

int TIdStack::WSGetLastError() { return socketsystem::LastError(); }

std::string TIdStack::TInAddrToString(const uint8_t bytes[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

int TIdStack::CheckForSocketError(int result) {
  if (result == -1) RaiseSocketError(WSGetLastError());
  return result;
}

void TIdStack::RaiseSocketError(int lastError) {
  throw EIdSocketError(lastError, SocketErrorMessage(lastError));
}
