// icmp_flood: a foreign pinger. Sends ICMP or ICMPv6 echo requests (or
// messages of another type laid out like them, or neighbour discovery) with
// a chosen identifier and sequence number at a steady rate, so that a test
// can fill an echo client's wait with packets that are not its own.
//
// Usage:
//   icmp_flood ADDRESS --id N --seq N [--interval-ms MS] [--count N]
//                      [--duration-ms MS] [--data-size N] [--type N]
//                      [--target ADDRESS]
//
//   ADDRESS        dotted IPv4 address in 127.0.0.0/8, 192.0.2.0/24,
//                  198.51.100.0/24 or 203.0.113.0/24, or IPv6 address ::1 or
//                  in 2001:db8::/32 (loopback and the test networks; any
//                  other address is refused); an IPv6 address sends ICMPv6
//   --id N         identifier, 0..65535
//   --seq N        sequence number, 0..65535, the same in every request
//   --interval-ms  pause between two requests (default 10)
//   --count N      requests at most (default 100)
//   --duration-ms  ends after this time at the latest (default 5000)
//   --data-size N  data bytes after the 8-byte ICMP header, 0..512 (default 32)
//   --type N       ICMP type, 0..255 (default 8, echo request; 128 for an
//                  IPv6 address); 9 or 13, say, for router advertisements or
//                  timestamp requests. ICMPv6 types 133..137 are neighbour
//                  discovery, sent with hop limit 255 and laid out as such:
//                  a router solicitation, a router advertisement (hop limit
//                  64, router lifetime 0), a neighbour solicitation or an
//                  advertisement (no flags) about --target, a redirect of
//                  --target to itself
//   --target A     the IPv6 address that neighbour discovery is about
//                  (default: ADDRESS)
//
// Identifier and sequence number are written least significant byte first,
// as the echo client writes its own (neighbour discovery carries neither).
// It stops by itself after --count requests or --duration-ms, whichever
// comes first. Needs CAP_NET_RAW. Exit code 0 when done, 1 when the socket
// cannot be opened, 2 for a wrong command line.

#include <unistd.h>

#include <vector>

#include "IcmpTool.h"

namespace {

const char* const UsageText =
    "icmp_flood ADDRESS --id N --seq N [--interval-ms MS] [--count N] [--duration-ms MS] "
    "[--data-size N] [--type N] [--target ADDRESS]";

constexpr long Icmp6EchoRequest = 128, RouterSolicitation = 133, RouterAdvertisement = 134,
               NeighbourSolicitation = 135, NeighbourAdvertisement = 136, Redirect6 = 137;

struct TOptions {
  sockaddr_storage To{};
  in6_addr Target{};  // all zero: the destination
  long Identifier = -1;
  long Sequence = -1;
  long IntervalMs = 10;
  long Count = 100;
  long DurationMs = 5000;
  long DataSize = 32;
  long Type = -1;  // the family's echo request unless given
};

bool IsTestAddress(const uint8_t a[4]) {
  return a[0] == 127 || (a[0] == 192 && a[1] == 0 && a[2] == 2) ||
         (a[0] == 198 && a[1] == 51 && a[2] == 100) || (a[0] == 203 && a[1] == 0 && a[2] == 113);
}

long Number(const char* text, long minimum, long maximum) {
  const long value = icmptool::ParseNumber(text, minimum, UsageText);
  if (value > maximum) icmptool::Usage(UsageText);
  return value;
}

in6_addr TestAddress6(const char* text) {
  in6_addr address{};
  if (inet_pton(AF_INET6, text, &address) != 1 || !icmptool::IsTestAddress6(address))
    icmptool::Usage(UsageText);
  return address;
}

sockaddr_storage Destination(const char* text) {
  sockaddr_storage to{};
  auto& in = reinterpret_cast<sockaddr_in&>(to);
  if (inet_pton(AF_INET, text, &in.sin_addr) == 1) {
    if (!IsTestAddress(reinterpret_cast<const uint8_t*>(&in.sin_addr))) icmptool::Usage(UsageText);
    in.sin_family = AF_INET;
    return to;
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(to);
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = TestAddress6(text);
  return to;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  if (argc < 2) icmptool::Usage(UsageText);
  options.To = Destination(argv[1]);
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) icmptool::Usage(UsageText);
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--id") options.Identifier = Number(value, 0, 65535);
    else if (name == "--seq") options.Sequence = Number(value, 0, 65535);
    else if (name == "--interval-ms") options.IntervalMs = Number(value, 0, 60000);
    else if (name == "--count") options.Count = Number(value, 0, 1000000);
    else if (name == "--duration-ms") options.DurationMs = Number(value, 0, 3600000);
    else if (name == "--data-size") options.DataSize = Number(value, 0, 512);
    else if (name == "--type") options.Type = Number(value, 0, 255);
    else if (name == "--target") options.Target = TestAddress6(value);
    else icmptool::Usage(UsageText);
  }
  if (options.Identifier < 0 || options.Sequence < 0) icmptool::Usage(UsageText);
  return options;
}

bool IsIPv6(const TOptions& options) { return options.To.ss_family == AF_INET6; }

bool IsNeighbourDiscovery(const TOptions& options) {
  return IsIPv6(options) && options.Type >= RouterSolicitation && options.Type <= Redirect6;
}

std::vector<uint8_t> EchoRequest(const TOptions& options) {
  std::vector<uint8_t> message(8 + static_cast<size_t>(options.DataSize), 'F');
  message[0] = static_cast<uint8_t>(options.Type);
  message[1] = 0;
  message[4] = static_cast<uint8_t>(options.Identifier);
  message[5] = static_cast<uint8_t>(options.Identifier >> 8);
  message[6] = static_cast<uint8_t>(options.Sequence);
  message[7] = static_cast<uint8_t>(options.Sequence >> 8);
  if (!IsIPv6(options))  // the kernel sums ICMPv6 messages itself
    icmptool::PutChecksum(message.data(), static_cast<int>(message.size()));
  return message;
}

// The message bodies that the neighbour discovery types lay down; the
// addresses they name follow their first 8 bytes.
std::vector<uint8_t> NeighbourDiscovery(const TOptions& options) {
  const long type = options.Type;
  size_t addresses = 0;
  if (type == NeighbourSolicitation || type == NeighbourAdvertisement) addresses = 1;
  if (type == Redirect6) addresses = 2;
  std::vector<uint8_t> message(type == RouterAdvertisement ? 16 : 8 + 16 * addresses, 0);
  message[0] = static_cast<uint8_t>(type);
  if (type == RouterAdvertisement) message[4] = 64;
  const in6_addr target = IN6_IS_ADDR_UNSPECIFIED(&options.Target)
                              ? reinterpret_cast<const sockaddr_in6&>(options.To).sin6_addr
                              : options.Target;
  for (size_t i = 0; i < addresses; ++i) std::memcpy(&message[8 + 16 * i], &target, 16);
  return message;
}

int OpenSocket(const TOptions& options) {
  if (!IsIPv6(options)) return icmptool::OpenRawIcmpSocket();
  const int fd = icmptool::OpenRawIcmp6Socket();
  // Neighbour discovery that comes over fewer than 255 hops is dropped.
  const int hops = 255;
  if (IsNeighbourDiscovery(options)) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options = ParseOptions(argc, argv);
  if (options.Type < 0) options.Type = IsIPv6(options) ? Icmp6EchoRequest : 8;
  const int fd = OpenSocket(options);
  const std::vector<uint8_t> request =
      IsNeighbourDiscovery(options) ? NeighbourDiscovery(options) : EchoRequest(options);
  const long long end = icmptool::NowMs() + options.DurationMs;
  for (long sent = 0; sent < options.Count && icmptool::NowMs() < end; ++sent) {
    icmptool::SendTo(fd, request.data(), static_cast<int>(request.size()), options.To);
    ::usleep(static_cast<useconds_t>(options.IntervalMs) * 1000);
  }
  return 0;
}
