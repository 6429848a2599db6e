// A broadcast that fails part-way. This executable puts its own sendto in
// front of the system's, failing every send from a socket bound to one
// chosen address as an unreachable network would.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "PeerHost.h"
#include "UdpListener.h"
#include "Zelk32.h"
#include "udp_scratch_folder.h"

namespace {

std::string FailSendsFrom;  // dotted address; empty: no failure
int SendCalls = 0;

bool BoundTo(int fd, const std::string& address) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  char text[INET_ADDRSTRLEN] = {};
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
         inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) && address == text;
}

}  // namespace

extern "C" ssize_t sendto(int fd, const void* buffer, size_t size, int flags, const sockaddr* to,
                          socklen_t toSize) {
  using TSendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
  static const auto systemSendTo = reinterpret_cast<TSendTo>(dlsym(RTLD_NEXT, "sendto"));
  ++SendCalls;
  if (!FailSendsFrom.empty() && BoundTo(fd, FailSendsFrom)) {
    errno = ENETUNREACH;
    return -1;
  }
  return systemSendTo(fd, buffer, size, flags, to, toSize);
}

namespace {

TEST(UdpFault, FailureAtTheSecondOfThreeAddressesSkipsTheThird) {
  const TScratchFolder folder;
  GlobalSettings.SelfName = "VORLIND";  // a report would be made
  TPeerHost a("vl-a", "198.51.100.1/24", "198.51.100.2/24");
  TPeerHost b("vl-b", "203.0.113.1/24", "203.0.113.2/24");
  TUdpListener home(514), atA(514, "0.0.0.0", a.Pid()), atB(514, "0.0.0.0", b.Pid());
  FailSendsFrom = "198.51.100.1";
  SendCalls = 0;
  EXPECT_EQ(BroadcastUDPPacket("x", 514, 0, ""), -2);
  EXPECT_EQ(SendCalls, 2);
  FailSendsFrom.clear();
  const std::vector<TDatagram> looped = home.Collect();
  ASSERT_EQ(looped.size(), 1u);  // no report notice either
  EXPECT_EQ(looped[0].SourceAddress, "127.0.0.1");
  EXPECT_TRUE(atA.Collect().empty());
  EXPECT_TRUE(atB.Collect().empty());
  EXPECT_TRUE(folder.ReportFiles().empty());
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
}

}  // namespace
