#include "IdStack.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "IdException.h"
#include "IdSocketSystem.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsLocalHostName(const std::string& host) { return SameName(host, "localhost"); }

// The words of a line of a hosts file, its comment left out.
std::vector<std::string> HostsLineWords(const std::string& line) {
  std::vector<std::string> words;
  const size_t end = std::min(line.find('#'), line.size());
  for (size_t at = 0; at < end;) {
    at = line.find_first_not_of(" \t\r", at);
    if (at >= end) break;
    const size_t after = std::min(line.find_first_of(" \t\r", at), end);
    words.push_back(line.substr(at, after - at));
    at = after;
  }
  return words;
}

struct TZeroRun {
  int Start = -1;
  int Length = 0;
};

// The first longest run of two or more zero groups; Start -1 when none.
TZeroRun LongestZeroRun(const uint16_t groups[8]) {
  TZeroRun best;
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i >= 2 && end - i > best.Length) best = {i, end - i};
    i = end > i ? end : i + 1;
  }
  return best;
}

// A zone: decimal digits are the interface's number, anything else its name.
bool ParseZone(const char* zone, TIdIPv6& address) {
  if (*zone == 0) return false;
  uint64_t number = 0;
  const char* at = zone;
  for (; *at >= '0' && *at <= '9' && number <= UINT32_MAX; ++at) number = number * 10 + (*at - '0');
  if (*at == 0 && number <= UINT32_MAX) {
    address.ScopeId = static_cast<uint32_t>(number);
    return true;
  }
  address.ScopeId = socketsystem::InterfaceIndex(zone);
  return address.ScopeId != 0;
}

// An IPv6 literal, with an interface name or number after '%', into
// address; false when host is none. Texts are copied into fixed buffers,
// as the system calls take them ending in a zero.
bool ParseIPv6Target(const std::string& host, TIdIPv6& address, bool& bZoneKnown) {
  const size_t percent = host.find('%');
  const size_t length = percent == std::string::npos ? host.size() : percent;
  char text[TIdStack::Inet6TextSize];
  if (length == 0 || length >= sizeof text || host.find(':') >= length) return false;
  host.copy(text, length);
  text[length] = 0;
  if (!socketsystem::ParseIPv6(text, address.Bytes)) return false;
  bZoneKnown = true;
  if (percent != std::string::npos) bZoneKnown = ParseZone(host.c_str() + percent + 1, address);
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

constexpr uint8_t Loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool HostsGiveIPv6Only(const std::string& hosts, const std::string& name, TIdIPv6& address) {
  bool bFound = false;
  for (size_t start = 0; start < hosts.size();) {
    const size_t end = std::min(hosts.find('\n', start), hosts.size());
    const std::vector<std::string> words = HostsLineWords(hosts.substr(start, end - start));
    start = end + 1;
    if (words.size() < 2 ||
        std::none_of(words.begin() + 1, words.end(),
                     [&](const std::string& word) { return SameName(word, name); }))
      continue;
    TIdIPv4 ipv4;
    TIdIPv6 ipv6;
    bool bZoneKnown = false;
    if (ParseDottedIPv4(words[0], ipv4)) return false;
    if (!ParseIPv6Target(words[0], ipv6, bZoneKnown) || !bZoneKnown) continue;
    // The system's hosts source gives a name of the IPv6 loopback address
    // 127.0.0.1 when asked for IPv4.
    if (std::memcmp(ipv6.Bytes, Loopback6, sizeof Loopback6) == 0) return false;
    if (!bFound) address = ipv6;
    bFound = true;
  }
  return bFound;
}

TIdStack::TIdStack() { socketsystem::Start(); }

namespace {

// A name the system looks up for the family; a look-up that gives no
// address is 11001.
TIdSocketAddress LookUpOrRaise(const std::string& host, TIdIPVersion family) {
  TIdSocketAddress address;
  int lastError = 0;
  if (!socketsystem::LookUp(host, family, address, lastError)) {
    TIdStack::RaiseSocketError(lastError != 0 ? lastError : Id_WSAHOST_NOT_FOUND);
  }
  return address;
}

// The system's look-up of a name for IPv4 asks the name server for every
// name that the hosts file gives no IPv4 address, also one that it gives an
// IPv6 address: such a name is taken from the hosts file, so that it waits
// for no name server.
bool IPv6OnlyInHostsFile(const std::string& host, TIdSocketAddress& address) {
  std::string hosts;
  if (!socketsystem::ReadHostsFile(hosts) || !HostsGiveIPv6Only(hosts, host, address.IPv6))
    return false;
  address.Version = TIdIPVersion::IPv6;
  return true;
}

// IPv4 first, as names always resolved: a name server that never answers
// AAAA queries then delays no name that has an IPv4 address. IPv6 is asked
// for when the IPv4 look-up gave no address and its name server answered:
// one that did not would keep the IPv6 look-up waiting as long again, and
// the hosts file, which answers without it, has been read. When both fail,
// the IPv4 failure is the one told.
TIdSocketAddress LookUpIPv4First(const std::string& host) {
  TIdSocketAddress address;
  if (IPv6OnlyInHostsFile(host, address)) return address;
  int lastError = 0;
  if (socketsystem::LookUp(host, TIdIPVersion::IPv4, address, lastError)) return address;
  int ipv6Error = 0;
  if (lastError != Id_WSATRY_AGAIN &&
      socketsystem::LookUp(host, TIdIPVersion::IPv6, address, ipv6Error))
    return address;
  TIdStack::RaiseSocketError(lastError != 0 ? lastError : Id_WSAHOST_NOT_FOUND);
}

}  // namespace

TIdIPv4 TIdStack::ResolveHost(const std::string& host) const {
  TIdIPv4 address;
  if (IsLocalHostName(host)) return {{127, 0, 0, 1}};
  if (ParseDottedIPv4(host, address)) return address;
  return LookUpOrRaise(host, TIdIPVersion::IPv4).IPv4;
}

TIdSocketAddress TIdStack::ResolveTarget(const std::string& host) const {
  TIdSocketAddress target;
  if (IsLocalHostName(host) || ParseDottedIPv4(host, target.IPv4)) {
    target.IPv4 = ResolveHost(host);
    return target;
  }
  bool bZoneKnown = false;
  if (ParseIPv6Target(host, target.IPv6, bZoneKnown)) {
    if (!bZoneKnown) RaiseSocketError(Id_WSAHOST_NOT_FOUND);
    target.Version = TIdIPVersion::IPv6;
    return target;
  }
  return LookUpIPv4First(host);
}

namespace {

std::vector<TIdIPv4> LocalIPv4AddressesOrRaise() {
  std::vector<TIdIPv4> found;
  const int lastError = socketsystem::LocalIPv4Addresses(found);
  if (lastError != 0) TIdStack::RaiseSocketError(lastError);
  return found;
}

}  // namespace

std::vector<std::string> TIdStack::LocalAddresses() const {
  std::vector<std::string> addresses;
  for (const TIdIPv4& address : LocalIPv4AddressesOrRaise())
    addresses.push_back(InAddrToString(address.Bytes));
  return addresses;
}

std::string TIdStack::LocalAddress(size_t index) const {
  return InAddrToString(LocalIPv4AddressesOrRaise().at(index).Bytes);
}

int TIdStack::WSGetLastError() { return socketsystem::LastError(); }

std::string TIdStack::InAddrToString(const uint8_t bytes[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

void TIdStack::In6AddrToText(const uint8_t bytes[16], char* text) {
  static constexpr uint8_t Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, Mapped, sizeof Mapped) == 0) {
    std::snprintf(text, Inet6TextSize, "::ffff:%u.%u.%u.%u", bytes[12], bytes[13], bytes[14],
                  bytes[15]);
    return;
  }
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  const TZeroRun run = LongestZeroRun(groups);
  char* at = text;
  for (int i = 0; i < 8; ++i) {
    if (i == run.Start) {
      at += std::sprintf(at, "::");
      i += run.Length - 1;
      continue;
    }
    const bool bAfterRun = run.Length > 0 && i == run.Start + run.Length;
    at += std::sprintf(at, i == 0 || bAfterRun ? "%x" : ":%x", groups[i]);
  }
  *at = 0;
}

std::string TIdStack::In6AddrToString(const uint8_t bytes[16]) {
  char text[Inet6TextSize];
  In6AddrToText(bytes, text);
  return text;
}

std::string TIdStack::AddressToString(const TIdSocketAddress& address) {
  if (address.Version == TIdIPVersion::IPv4) return InAddrToString(address.IPv4.Bytes);
  std::string text = In6AddrToString(address.IPv6.Bytes);
  if (address.IPv6.ScopeId != 0) text += "%" + std::to_string(address.IPv6.ScopeId);
  return text;
}

int TIdStack::CheckForSocketError(int result) {
  if (result == -1) RaiseSocketError(WSGetLastError());
  return result;
}

void TIdStack::RaiseSocketError(int lastError) {
  throw EIdSocketError(lastError, SocketErrorMessage(lastError));
}
