// The real monitor as an ordinary user: no capabilities, uid and gid 65534,
// in a namespace whose net.ipv4.ping_group_range includes that group (or
// not). Each case runs the same monitor as root beside it, and the two
// transcripts must be the same line for line once the times are taken out.
#include <gtest/gtest.h>

#include <future>

#include "MonitorProcess.h"

namespace reliability {
namespace {

// The transcript without what differs from run to run: the times of day,
// the probes' times, the link change deltas and the round-trip figures.
std::string WithoutTimes(const std::string& out) {
  static const std::regex Times(
      R"(\d\d:\d\d:\d\d |Time=[\d,]+ms|delta=[\dwdhms]+|Minimum = .*Average = \d+ms)");
  return std::regex_replace(out, Times, "*");
}

struct TSideBySide {
  TProcessResult Privileged, Ordinary;
  std::vector<std::string> OrdinaryReports;
};

// The monitor run as root and as the ordinary user at the same time.
TSideBySide RunBoth(const std::vector<std::string>& args) {
  const TWorkDir rootDir;
  const TSharedWorkDir userDir;
  auto privileged = std::async(std::launch::async, [&] { return RunMonitor(args, rootDir); });
  auto ordinary =
      std::async(std::launch::async, [&] { return RunMonitor(args, userDir, Unprivileged); });
  TSideBySide both{privileged.get(), ordinary.get(), {}};
  both.OrdinaryReports = userDir.ReportFiles();
  return both;
}

// Both runs ended well with the same transcript, every state line
// matching the pattern, and the statistics given.
void ExpectAlike(const TSideBySide& both, const std::string& pattern, size_t lines,
                 const std::string& statistics) {
  EXPECT_EQ(both.Ordinary.ExitCode, 0);
  EXPECT_EQ(both.Ordinary.Err, "");
  EXPECT_EQ(WithoutTimes(both.Ordinary.Out), WithoutTimes(both.Privileged.Out))
      << "as root:\n"
      << both.Privileged.Out << "as an ordinary user:\n"
      << both.Ordinary.Out;
  EXPECT_EQ(Lines(Series(both.Ordinary.Out)).size(), lines) << both.Ordinary.Out;
  ExpectStateLines(both.Ordinary.Out, pattern, lines);
  EXPECT_NE(both.Ordinary.Out.find(statistics), std::string::npos) << both.Ordinary.Out;
  EXPECT_TRUE(both.OrdinaryReports.empty());
}

// ---- Peers that answer ---------------------------------------------------------------

struct TAnsweringCase {
  const char* Name;
  std::string LocalAddress, PeerAddress;  // empty: loopback answers
  std::string Target;
  int Bytes;
};

TEST(Unprivileged, PeersThatAnswerAreUpAsForRoot) {
  AllowGroups("65534 65534");
  const TAnsweringCase cases[] = {
      {"loopback", "", "", "127.0.0.1", 72},
      {"IPv4 peer", "10.22.1.1/24", "10.22.1.2/24", "10.22.1.2", 72},
      {"IPv6 loopback", "", "", "::1", 92},
      {"IPv6 peer", "2001:db8:22::1/64", "2001:db8:22::2/64", "2001:db8:22::2", 92},
  };
  for (const TAnsweringCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TPeerHost> peer;
    if (!c.PeerAddress.empty())
      peer = std::make_unique<TPeerHost>("vrel-u", c.LocalAddress, c.PeerAddress);
    ExpectAlike(RunBoth({c.Target, "-s"}), UpLine(c.Target, c.Bytes), 4,
                Statistics(c.Target, 4, 4, 0, "0.00"));
  }
}

// The first command of the README: one line, then the statistics.
TEST(Unprivileged, TheFirstCommandOfTheReadmeWorks) {
  AllowGroups("0 2147483647");
  const TSideBySide both = RunBoth({"127.0.0.1"});
  ExpectAlike(both, UpLine("127.0.0.1", 72), 1, Statistics("127.0.0.1", 4, 4, 0, "0.00"));
}

// ---- Peers that do not answer, or not in time ---------------------------------------------

TEST(Unprivileged, SilentPeersAreDownAfterTheTimeOut) {
  AllowGroups("65534 65534");
  for (const std::string prefix : {"10.22.2.", "2001:db8:22:2::"}) {
    SCOPED_TRACE(prefix);
    auto peer = SilentPeer("vrel-u", prefix);
    const std::string target = prefix + "2";
    ExpectAlike(RunBoth({target}), DownLine(target, DownTime), 1,
                Statistics(target, 4, 0, 4, "100.00"));
  }
}

// Every reply comes 1 s into the next probe's wait, carrying the same
// sequence number: the stamp tells it apart.
TEST(Unprivileged, RepliesLaterThanTheTimeOutNeverMakeTheLinkUp) {
  AllowGroups("65534 65534");
  auto peer = SilentPeer("vrel-u", "10.22.3.");
  auto responder = StartResponder(*peer, {"delay=9000"});
  const TSideBySide both = RunBoth({"10.22.3.2", "-s"});
  ExpectAlike(both, DownLine("10.22.3.2", DownTime), 4, Statistics("10.22.3.2", 4, 0, 4, "100.00"));
}

// ---- ICMP errors, through the error queue ----------------------------------------------------

// A peer that answers with an ICMP error quoting the request, as a router
// would: Down at once.
TEST(Unprivileged, ErrorsQuotingTheRequestAreDownAtOnce) {
  AllowGroups("65534 65534");
  for (const char* mode : {"unreachable", "ttl"}) {
    SCOPED_TRACE(mode);
    auto peer = SilentPeer("vrel-u", "10.22.4.");
    auto responder = StartResponder(*peer, {mode});
    ExpectAlike(RunBoth({"10.22.4.2", "-s"}), DownLine("10.22.4.2", PromptTime), 4,
                Statistics("10.22.4.2", 4, 0, 4, "100.00"));
  }
}

// The kernel of a router with no route onwards answers destination
// unreachable, over IPv4 and IPv6.
TEST(Unprivileged, AKernelRouterWithoutARouteMakesItDownAtOnce) {
  AllowGroups("65534 65534");
  TPeerHost router("vrel-u", "10.22.5.1/24", "10.22.5.2/24");
  ASSERT_TRUE(router.AddAddresses("2001:db8:22:5::1/64", "2001:db8:22:5::2/64"));
  ASSERT_TRUE(router.Forward());
  ASSERT_EQ(Shell("ip route add 10.99.0.0/16 via 10.22.5.2 && "
                  "ip -6 route add 2001:db8:99::/48 via 2001:db8:22:5::2"),
            0);
  for (const std::string target : {"10.99.0.2", "2001:db8:99::2"}) {
    SCOPED_TRACE(target);
    ExpectAlike(RunBoth({target, "-s"}), DownLine(target, PromptTime), 4,
                Statistics(target, 4, 0, 4, "100.00"));
  }
}

// ---- Two ordinary monitors side by side ------------------------------------------------------

// Both send sequence number 3489 at about the same times; the live peer's
// replies never reach the monitor of the dead one.
TEST(Unprivileged, TwoOrdinaryMonitorsNeverTakeEachOthersReplies) {
  AllowGroups("65534 65534");
  auto dead = SilentPeer("vrel-d", "10.22.6.");
  TPeerHost live("vrel-l", "10.22.7.1/24", "10.22.7.2/24");
  const TSharedWorkDir deadDir, liveDir;
  auto deadRun = std::async(std::launch::async, [&] {
    return RunMonitor({"10.22.6.2", "-s"}, deadDir, Unprivileged);
  });
  const TProcessResult liveRun = RunMonitor({"10.22.7.2", "-s"}, liveDir, Unprivileged);
  const TProcessResult deadResult = deadRun.get();
  EXPECT_EQ(Lines(Series(deadResult.Out)).size(), 4u) << deadResult.Out;
  ExpectStateLines(deadResult.Out, DownLine("10.22.6.2", DownTime), 4);
  EXPECT_EQ(Lines(Series(liveRun.Out)).size(), 4u) << liveRun.Out;
  ExpectStateLines(liveRun.Out, UpLine("10.22.7.2", 72), 4);
}

// ---- The range excluding the group -----------------------------------------------------------

// Every probe fails as it did before datagram sockets were tried, printed
// and reported alike.
TEST(Unprivileged, OutsideTheGroupRangeEveryProbeFailsAsBefore) {
  for (const char* range : {"1 0", "100 200"}) {
    SCOPED_TRACE(range);
    AllowGroups(range);
    const TSharedWorkDir dir;
    TSyslogCapture syslog;
    const TProcessResult result = RunMonitor({"127.0.0.1", "-t"}, dir, Unprivileged);
    EXPECT_EQ(result.ExitCode, 0);
    const std::string failure = "main():800 Cannot allocate socket.\r\n";
    EXPECT_EQ(Series(result.Out), failure + failure + failure + failure);
    EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 0, 0, "0.00")), std::string::npos);
    ExpectFailuresReported(syslog.Collect(), dir, "Cannot allocate socket.", 4);
  }
}

}  // namespace
}  // namespace reliability
