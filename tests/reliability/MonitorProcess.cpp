/*
 * Counts the ICMP messages reaching a network namespace and starts the helper processes that
 * answer or send them. A counter's own thread reads a raw socket, extracts each datagram's
 * identifier and raises an atomic tally per message type, so a test can read counts while traffic
 * flows. The responder, and a flood given a peer, enter that peer's namespace through its process
 * id, so the peer must exist first.
 */
#include "MonitorProcess.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace reliability {

namespace {

constexpr uint8_t IcmpUnreachable = 3;
constexpr uint8_t IcmpRedirect = 5;
constexpr uint8_t IcmpTimeExceeded = 11;

// The identifier an ICMP message carries: its own, or for an error the one
// of the request that it quotes. -1 when the datagram is too short.
int CarriedIdentifier(const uint8_t* d, ssize_t n) {
  // The low four bits count 32-bit words: 0x45 gives 20 bytes. The caller must pass at least one
  // byte, as this read precedes the length check.
  const int header = (d[0] & 0x0F) * 4;
  if (n < header + 8) return -1;
  int at = header + 4;
  if (d[header] == IcmpUnreachable || d[header] == IcmpRedirect || d[header] == IcmpTimeExceeded) {
    const int quoted = header + 8;
    if (n < quoted + 1) return -1;
    // With 20-byte headers the quoted packet starts at 28 and its identifier at 28 + 20 + 4 = 52,
    // so 54 bytes are needed.
    at = quoted + (d[quoted] & 0x0F) * 4 + 4;
  }
  // The low byte comes first: bytes 34 12 give 0x1234. No 16-bit identifier can equal -1.
  return n >= at + 2 ? (d[at] | d[at + 1] << 8) : -1;
}

constexpr uint8_t Icmp6LastError = 4, Icmp6FirstDiscovery = 133, Icmp6LastDiscovery = 137;
constexpr int IPv6HeaderSize = 40;

// The same for an ICMPv6 message, which a raw socket gives without its IPv6
// header; neighbour discovery, which carries none, takes any identifier.
int CarriedIdentifier6(const uint8_t* d, ssize_t n, uint16_t any) {
  if (n < 8) return -1;
  if (d[0] >= Icmp6FirstDiscovery && d[0] <= Icmp6LastDiscovery) return any;
  // Errors quote the request after 8 bytes of their own, which puts its identifier at 8 + 40 + 4 =
  // 52.
  const ssize_t at = d[0] <= Icmp6LastError ? 8 + IPv6HeaderSize + 4 : 4;
  return n >= at + 2 ? (d[at] | d[at + 1] << 8) : -1;
}

}  // namespace

// The thread starts last, once the socket, stop flag and counts that it uses are initialised.
TIcmpCounter::TIcmpCounter(uint16_t identifier, int family)
    : FIdentifier(identifier),
      FFamily(family),
      FSocket(family == AF_INET6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                                 : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)),
      FThread([this] { Watch(); }) {}

TIcmpCounter::~TIcmpCounter() {
  FStop = true;
  // Joining before the close keeps Watch from polling a closed descriptor.
  FThread.join();
  close(FSocket);
}

void TIcmpCounter::Watch() {
  uint8_t buffer[2048];
  pollfd watch{FSocket, POLLIN, 0};
  while (!FStop) {
    // The 50 ms timeout lets the loop notice FStop even when nothing arrives.
    if (poll(&watch, 1, 50) <= 0) continue;
    const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
    if (FFamily == AF_INET6) {
      if (CarriedIdentifier6(buffer, n, FIdentifier) == FIdentifier) ++FCounts[buffer[0]];
    } else if (n > 20 && CarriedIdentifier(buffer, n) == FIdentifier) {
      ++FCounts[buffer[(buffer[0] & 0x0F) * 4]];
    }
  }
}

std::unique_ptr<TPeerHost> SilentPeer(const std::string& link, const std::string& prefix) {
  const bool bIPv6 = prefix.find(':') != std::string::npos;
  const std::string length = bIPv6 ? "/64" : "/24";
  auto peer = std::make_unique<TPeerHost>(link, prefix + "1" + length, prefix + "2" + length);
  EXPECT_EQ(peer->Run(bIPv6 ? "sysctl -q -w net.ipv6.icmp.echo_ignore_all=1"
                            : "sysctl -q -w net.ipv4.icmp_echo_ignore_all=1"),
            0);
  return peer;
}

std::unique_ptr<TBackgroundProcess> StartResponder(const TPeerHost& peer,
                                                   const std::vector<std::string>& args) {
  static int started = 0;
  const std::string ready =
      "/tmp/vorlind-rel-ready-" + std::to_string(getpid()) + "-" + std::to_string(++started);
  // A leftover file of this name would end the wait below at once.
  unlink(ready.c_str());
  std::vector<std::string> argv = {"nsenter", "-t", std::to_string(peer.Pid()), "-n",
                                   Tools + "/icmp_responder"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--ready-file", ready, "--exit-after", "90000"});
  auto responder = std::make_unique<TBackgroundProcess>(argv);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for at most 5 s; a timeout fails the test but still returns the process.
  while (access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(access(ready.c_str(), F_OK), 0) << "the responder did not start";
  unlink(ready.c_str());
  return responder;
}

std::unique_ptr<TBackgroundProcess> StartFlood(const std::string& address, uint16_t identifier,
                                               const TPeerHost* peer, uint8_t type,
                                               const std::vector<std::string>& options) {
  std::vector<std::string> argv;
  if (peer) argv = {"nsenter", "-t", std::to_string(peer->Pid()), "-n"};
  // 6000 requests at 10 ms fill the 60000 ms duration.
  argv.insert(argv.end(), {Tools + "/icmp_flood", address, "--id", std::to_string(identifier),
                           "--seq", "3489", "--interval-ms", "10", "--count", "6000",
                           "--duration-ms", "60000", "--type", std::to_string(type)});
  argv.insert(argv.end(), options.begin(), options.end());
  return std::make_unique<TBackgroundProcess>(argv);
}

}  // namespace reliability
