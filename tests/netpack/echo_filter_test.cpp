// The raw socket's filter keeps other programs' echo traffic away from the
// reader and lets everything else through.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "IdIcmpClient.h"
#include "IdRawBase.h"
#include "IdSocketHandle.h"

namespace {

constexpr uint16_t Ours = 0x1234;
constexpr uint16_t Theirs = 0x4321;

// Sends an echo request with the identifier to 127.0.0.1 from a socket of
// its own; the raw socket under test then sees the request and the reply.
void SendEcho(uint16_t identifier) {
  TIdRawClient sender;
  sender.Protocol = 1;
  uint8_t request[EchoRequestSize];
  WriteEchoRequest(request, identifier, 1, 0, "");
  sender.Send("127.0.0.1", 0, request, EchoRequestSize);
}

// A datagram to a closed UDP port, which the system answers with an ICMP
// port-unreachable message.
void ProvokeUnreachable() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

TEST(EchoFilter, DropsOnlyEchoesOfOtherIdentifiers) {
  TIdRawClient watcher;
  watcher.Protocol = 1;
  watcher.Binding().FilterForeignEchoes(Ours);
  SendEcho(Theirs);
  SendEcho(Ours);
  ProvokeUnreachable();
  std::multiset<std::pair<int, int>> seen;  // (type, identifier of an echo)
  uint8_t datagram[IcmpBufferSize];
  for (int n; (n = watcher.ReceiveBuffer(datagram, sizeof datagram, 300)) > 0;) {
    const int h = (datagram[0] & 0x0F) * 4;
    const int type = datagram[h];
    const int id = type == 0 || type == 8 ? datagram[h + 4] | datagram[h + 5] << 8 : -1;
    seen.insert({type, id});
  }
  EXPECT_EQ(seen, (std::multiset<std::pair<int, int>>{{8, Ours}, {0, Ours}, {3, -1}}));
}

// ---- The same over ICMPv6 on ::1 ------------------------------------------------

TIdSocketAddress Loopback6() {
  TIdSocketAddress to;
  to.Version = TIdIPVersion::IPv6;
  to.IPv6.Bytes[15] = 1;
  return to;
}

// Sends an ICMPv6 message of the type, carrying an echo's fields with the
// identifier, to ::1 from a raw socket of its own with hop limit 128.
void SendIcmpv6(uint8_t type, uint16_t identifier) {
  TIdSocketHandle sender;
  sender.AllocateSocket(TIdSocketType::Raw, IPPROTO_ICMPV6, TIdIPVersion::IPv6);
  sender.SetTimeToLive(128);
  uint8_t message[EchoRequestSize];
  WriteEchoRequest(message, identifier, 1, 0, "");
  MakeIcmpv6EchoRequest(message);
  message[0] = type;
  ASSERT_EQ(sender.SendTo(Loopback6(), message, EchoRequestSize), EchoRequestSize);
}

void ProvokeUnreachable6() {
  const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(9);
  to.sin6_addr = in6addr_loopback;
  sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// (type, identifier of an echo) of every message that reaches the watcher;
// every one from ::1 with the hop limit it was sent with.
std::multiset<std::pair<int, int>> Seen6(TIdSocketHandle& watcher, int hopLimit) {
  std::multiset<std::pair<int, int>> seen;
  uint8_t message[IcmpBufferSize];
  while (watcher.Readable(300)) {
    TIdSocketAddress from;
    int hops = -1;
    const int n = watcher.ReceiveFrom(message, sizeof message, from, hops);
    if (n < 8) break;
    EXPECT_EQ(TIdStack::In6AddrToString(from.IPv6.Bytes), "::1");
    if (hopLimit) {
      EXPECT_EQ(hops, hopLimit) << "type " << int{message[0]};
    }
    const int type = message[0];
    seen.insert({type, type == 128 || type == 129 ? message[4] | message[5] << 8 : -1});
  }
  return seen;
}

TEST(EchoFilter, DropsOnlyEchoesOfOtherIdentifiersOverIcmpv6) {
  TIdSocketHandle watcher;
  watcher.AllocateSocket(TIdSocketType::Raw, IPPROTO_ICMPV6, TIdIPVersion::IPv6);
  watcher.FilterForeignEchoes(Ours);
  SendIcmpv6(128, Theirs);
  SendIcmpv6(128, Ours);
  ProvokeUnreachable6();
  EXPECT_EQ(Seen6(watcher, 0),
            (std::multiset<std::pair<int, int>>{{128, Ours}, {129, Ours}, {1, -1}}));
}

// The ICMPv6 type filter lets through only the types given: neighbour
// discovery and multicast listener messages stay away from the reader.
TEST(EchoFilter, Icmpv6TypesOutsideTheListNeverArrive) {
  TIdSocketHandle watcher;
  watcher.AllocateSocket(TIdSocketType::Raw, IPPROTO_ICMPV6, TIdIPVersion::IPv6);
  const uint8_t passed[] = {1, 2, 3, 4, 128, 129};
  watcher.PassOnlyIcmpv6Types(passed, sizeof passed);
  for (uint8_t type : {130, 133, 134, 135, 136, 137, 143, 2, 4, 129}) SendIcmpv6(type, Ours);
  EXPECT_EQ(Seen6(watcher, 128),
            (std::multiset<std::pair<int, int>>{{2, -1}, {4, -1}, {129, Ours}}));
}

}  // namespace
