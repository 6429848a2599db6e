// The real monitor against IPv6 targets: loopback, peers on veth links and
// behind a router, names from the hosts file, silent and late peers, and
// foreign ICMPv6 traffic with neighbour discovery during a slow reply. Rows
// with IPv4 targets in the same set-ups show what the IPv6 rows must match.
#include <gtest/gtest.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr uint8_t Icmp6EchoRequest = 128, Icmp6EchoReply = 129, RouterAdvertisement = 134,
                  NeighbourSolicitation = 135, NeighbourAdvertisement = 136;

// The echo requests that a responder started with --tally-file saw.
struct TTally {
  long Icmp = 0;
  long Icmp6 = 0;
};

TTally ReadTally(const TScratchFile& file) {
  TTally tally;
  std::string icmp, icmp6;
  std::ifstream(file.Path()) >> icmp >> tally.Icmp >> icmp6 >> tally.Icmp6;
  return tally;
}

// ---- Targets that answer at once --------------------------------------------------------

struct TAnsweringCase {
  const char* Name;
  std::string LocalAddress, PeerAddress;  // empty: no peer, loopback answers
  std::string Target;
  int Bytes;  // of the reply with its IP header
};

// Every probe is Up, shown, posted and counted.
void ExpectUp(const TAnsweringCase& c) {
  SCOPED_TRACE(c.Name);
  const TWorkDir dir;
  TSyslogCapture syslog;
  std::unique_ptr<TPeerHost> peer;
  if (!c.PeerAddress.empty())
    peer = std::make_unique<TPeerHost>("vrel-6", c.LocalAddress, c.PeerAddress);
  const TProcessResult result = RunMonitor({c.Target, "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Out.find("pinging " + c.Target + " with 96 bytes of data...\r\n"),
            std::string::npos)
      << result.Out;
  ExpectStateLinesExactly(result.Out, UpLine(c.Target, c.Bytes), 4);
  EXPECT_NE(result.Out.find(Statistics(c.Target, 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  const std::vector<TSyslogLine> posted = WithID(syslog.Collect(), 20000);
  EXPECT_EQ(posted.size(), 4u);
  for (const TSyslogLine& line : posted)
    EXPECT_TRUE(Matches(line.Msg, UpLine(c.Target, c.Bytes))) << line.Msg;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// The reply to an ICMPv6 echo counts its 40-byte IPv6 header and the
// 52-byte message. A zone on an address that needs none changes nothing.
TEST(IPv6, TargetsThatAnswerAreUp) {
  const TAnsweringCase cases[] = {
      {"loopback", "", "", "::1", 92},
      {"peer on a veth link", "2001:db8:a::1/64", "2001:db8:a::2/64", "2001:db8:a::2", 92},
      {"peer with a zone", "2001:db8:a::1/64", "2001:db8:a::2/64", "2001:db8:a::2%vrel-6", 92},
  };
  for (const TAnsweringCase& c : cases) ExpectUp(c);
}

TEST(IPv6, IPv4TargetsThatAnswerAreUpAlike) {
  const TAnsweringCase cases[] = {
      {"loopback", "", "", "127.0.0.1", 72},
      {"peer on a veth link", "10.14.0.1/24", "10.14.0.2/24", "10.14.0.2", 72},
  };
  for (const TAnsweringCase& c : cases) ExpectUp(c);
}

// ---- Names and the family they are probed over ------------------------------------------

struct TNameCase {
  const char* Name;
  std::string Hosts;  // lines for /etc/hosts
  std::string Target;
  int Bytes;
  TTally Requests;  // that reach the peer, by family
};

// The peer has an address of each family, and its responder answers both
// and counts what arrives: the family is checked on the wire, not by the
// size of the reply alone.
void ExpectProbedOver(const TNameCase& c) {
  SCOPED_TRACE(c.Name);
  const TWorkDir dir;
  const THostsFile hosts(c.Hosts);
  auto peer = SilentPeer("vrel-n", "2001:db8:b::");
  ASSERT_TRUE(peer->AddAddresses("10.14.1.1/24", "10.14.1.2/24"));
  ASSERT_EQ(peer->Run("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1"), 0);
  const TScratchFile tally("tally");
  auto responder = StartResponder(*peer, {"reply", "--family", "46", "--tally-file", tally.Path()});
  const TProcessResult result = RunMonitor({c.Target, "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine(c.Target, c.Bytes), 4);
  EXPECT_NE(result.Out.find(Statistics(c.Target, 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  const TTally seen = ReadTally(tally);
  EXPECT_EQ(seen.Icmp, c.Requests.Icmp) << "ICMP echo requests at the peer";
  EXPECT_EQ(seen.Icmp6, c.Requests.Icmp6) << "ICMPv6 echo requests at the peer";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

TEST(IPv6, ANameWithOnlyAnIPv6AddressIsProbedOverICMPv6) {
  ExpectProbedOver({"IPv6 only", "2001:db8:b::2 v6only.test\n", "v6only.test", 92, {0, 4}});
}

// Both families reachable, the system's look-up would put IPv6 first.
TEST(IPv6, NamesWithAnIPv4AddressAreProbedOverICMP) {
  const TNameCase cases[] = {
      {"both", "10.14.1.2 dual.test\n2001:db8:b::2 dual.test\n", "dual.test", 72, {4, 0}},
      {"both, IPv6 listed first", "2001:db8:b::2 dual.test\n10.14.1.2 dual.test\n", "dual.test",
       72, {4, 0}},
      {"IPv4 only", "10.14.1.2 v4only.test\n", "v4only.test", 72, {4, 0}},
  };
  for (const TNameCase& c : cases) ExpectProbedOver(c);
}

// ---- Peers that do not answer in time ---------------------------------------------------

struct TSilentCase {
  const char* Name;
  std::string Prefix;                  // for SilentPeer
  std::vector<std::string> Responder;  // empty: none
  TTally Requests;                     // that the responder saw
};

void ExpectDownAfterTheTimeOut(const TSilentCase& c) {
  SCOPED_TRACE(c.Name);
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-s", c.Prefix);
  const TScratchFile tally("tally");
  std::vector<std::string> args = c.Responder;
  args.insert(args.end(), {"--tally-file", tally.Path()});
  std::unique_ptr<TBackgroundProcess> responder;
  if (!c.Responder.empty()) responder = StartResponder(*peer, args);
  const std::string target = c.Prefix + "2";
  const TProcessResult result = RunMonitor({target, "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, DownLine(target, DownTime), 4);
  EXPECT_EQ(result.Out.find(" is Up."), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find(Statistics(target, 4, 0, 4, "100.00")), std::string::npos)
      << result.Out;
  EXPECT_EQ(ReadTally(tally).Icmp6, c.Requests.Icmp6) << "requests that the responder saw";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

TEST(IPv6, APeerThatIgnoresEchoRequestsIsDown) {
  ExpectDownAfterTheTimeOut({"silent", "2001:db8:c::", {}, {0, 0}});
}

TEST(IPv6, AnIPv4PeerThatIgnoresEchoRequestsIsDownAlike) {
  ExpectDownAfterTheTimeOut({"silent", "10.14.2.", {}, {0, 0}});
}

// Each probe times out after 5 s and the next starts 3 s later, so every
// reply of a 9 s late peer arrives 1 s into the next probe's wait, where it
// must not count, as every probe carries the same identifier and sequence.
TEST(IPv6, RepliesLaterThanTheTimeOutNeverMakeTheLinkUp) {
  ExpectDownAfterTheTimeOut({"9 s late", "2001:db8:c::", {"delay=9000", "--family", "6"}, {0, 4}});
}

// A slow peer that answers within the time-out is up, with its own delay as
// the time.
TEST(IPv6, ASlowReplyWithinTheTimeOutCountsWithItsTime) {
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-l", "2001:db8:c::");
  auto responder = StartResponder(*peer, {"delay=300", "--family", "6"});
  const TProcessResult result = RunMonitor({"2001:db8:c::2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine("2001:db8:c::2", 92, DelayedTime(300)), 4);
  EXPECT_NE(result.Out.find(Statistics("2001:db8:c::2", 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// ---- A router on the way ---------------------------------------------------------------

struct TRoutedCase {
  const char* Name;
  std::string Target;
  std::string Line;  // the pattern of every state line
  int Received;
};

// We reach 2001:db8::/32 and 10.0.0.0/8 through the router, which forwards to
// a host behind it and has no route anywhere else: there it answers at once
// with destination unreachable, and the probe is Down well before the 5 s
// time-out.
void ExpectThroughTheRouter(const TRoutedCase& c) {
  SCOPED_TRACE(c.Name);
  const TWorkDir dir;
  TPeerHost router("vrel-r", "2001:db8:4::1/64", "2001:db8:4::2/64");
  ASSERT_TRUE(router.AddAddresses("10.14.4.1/24", "10.14.4.2/24"));
  ASSERT_TRUE(router.Forward());
  TPeerHost behind("vrel-h", "2001:db8:5::1/64", "2001:db8:5::2/64", &router);
  ASSERT_TRUE(behind.AddAddresses("10.14.5.1/24", "10.14.5.2/24"));
  ASSERT_EQ(behind.Run("ip -6 route add default via 2001:db8:5::1 && "
                       "ip route add default via 10.14.5.1"),
            0);
  ASSERT_EQ(Shell("ip -6 route add 2001:db8::/32 via 2001:db8:4::2 && "
                  "ip route add 10.0.0.0/8 via 10.14.4.2"),
            0);
  const TProcessResult result = RunMonitor({c.Target, "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, c.Line, 4);
  EXPECT_NE(result.Out.find(Statistics(c.Target, 4, c.Received, 4 - c.Received,
                                       c.Received ? "0.00" : "100.00")),
            std::string::npos)
      << result.Out;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

TEST(IPv6, ARouterForwardsOrAnswersUnreachable) {
  const TRoutedCase cases[] = {
      {"host behind the router", "2001:db8:5::2", UpLine("2001:db8:5::2", 92), 4},
      {"no route at the router", "2001:db8:99::2", DownLine("2001:db8:99::2", PromptTime), 0},
  };
  for (const TRoutedCase& c : cases) ExpectThroughTheRouter(c);
}

TEST(IPv6, ARouterForwardsOrAnswersUnreachableForIPv4Alike) {
  const TRoutedCase cases[] = {
      {"host behind the router", "10.14.5.2", UpLine("10.14.5.2", 72), 4},
      {"no route at the router", "10.99.0.2", DownLine("10.99.0.2", PromptTime), 0},
  };
  for (const TRoutedCase& c : cases) ExpectThroughTheRouter(c);
}

// ---- Failures -------------------------------------------------------------------------

// Without a route of our own the request cannot be sent: every probe fails
// with the socket error, printed, posted and reported.
void ExpectNoRouteFailures(const std::string& target) {
  SCOPED_TRACE(target);
  const TWorkDir dir;
  TSyslogCapture syslog;
  const TProcessResult result = RunMonitor({target}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  const std::string message = "Socket Error # 10051\r\nNetwork is unreachable.";
  const std::string failure = "main():800 " + message + "\r\n";
  EXPECT_EQ(Series(result.Out), failure + failure + failure + failure);
  EXPECT_NE(result.Out.find(Statistics(target, 4, 0, 0, "0.00")), std::string::npos) << result.Out;
  ExpectFailuresReported(syslog.Collect(), dir, message, 4);
  for (const std::string& name : dir.ReportFiles()) {
    EXPECT_NE(dir.Read(name).find("<Notes>clinet.host='" + target + "'</Notes>\r\n"),
              std::string::npos);
  }
}

TEST(IPv6, NoRouteFailsEveryProbeWithIPv4sSocketError) { ExpectNoRouteFailures("2001:db8:77::9"); }

TEST(IPv6, NoRouteFailsEveryIPv4Probe) { ExpectNoRouteFailures("10.77.0.9"); }

// ---- Foreign traffic ------------------------------------------------------------------

// The peer answers 1.5 s late. Meanwhile a pinger of ours floods the peer,
// whose late replies carry the monitor's sequence number, and the peer floods
// us with echo requests that carry it too, with neighbour solicitations and
// advertisements, and with router advertisements.
TEST(IPv6, ForeignEchoesAndNeighbourDiscoveryDuringASlowReplyStillGiveUp) {
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-f", "2001:db8:e::");
  auto responder = StartResponder(*peer, {"delay=1500", "--family", "6"});
  const uint16_t foreign = ForeignIdentifier();
  TIcmpCounter counter(foreign, AF_INET6);
  const std::string us = "2001:db8:e::1";
  auto ours = StartFlood("2001:db8:e::2", foreign, nullptr, Icmp6EchoRequest);
  auto theirs = StartFlood(us, foreign, peer.get(), Icmp6EchoRequest);
  auto solicitations = StartFlood(us, foreign, peer.get(), NeighbourSolicitation);
  // About an address that nobody has, so that no cache takes it in.
  auto advertisements =
      StartFlood(us, foreign, peer.get(), NeighbourAdvertisement, {"--target", "2001:db8:e::99"});
  auto routers = StartFlood(us, foreign, peer.get(), RouterAdvertisement);
  const TProcessResult result = RunMonitor({"2001:db8:e::2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine("2001:db8:e::2", 92, DelayedTime(1500)), 4);
  EXPECT_NE(result.Out.find(Statistics("2001:db8:e::2", 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  EXPECT_GE(counter.Count(Icmp6EchoReply), 500) << "foreign replies came during the run";
  EXPECT_GE(counter.Count(Icmp6EchoRequest), 500) << "foreign requests came during the run";
  EXPECT_GE(counter.Count(NeighbourSolicitation), 500) << "solicitations came during the run";
  EXPECT_GE(counter.Count(NeighbourAdvertisement), 500) << "advertisements came during the run";
  EXPECT_GE(counter.Count(RouterAdvertisement), 500) << "router adverts came during the run";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

}  // namespace
}  // namespace reliability
