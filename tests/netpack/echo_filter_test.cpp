// The raw socket's filter keeps other programs' echo traffic away from the
// reader and lets everything else through.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "IdIcmpClient.h"
#include "IdRawBase.h"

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

}  // namespace
