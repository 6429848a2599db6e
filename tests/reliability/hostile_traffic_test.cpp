// The real monitor amid ICMP traffic that is not its own: foreign echo
// replies and requests carrying its sequence number, a second monitor in
// the same namespace, ICMP errors about other traffic, and a redirect.
#include <gtest/gtest.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

constexpr uint8_t EchoReply = 0, Unreachable = 3, Redirect = 5, EchoRequest = 8,
                  RouterAdvertisement = 9, TimeExceeded = 11, TimestampRequest = 13;

// Peer A answers 1.5 s late. Meanwhile a pinger of ours floods peer A, whose
// late replies carry the monitor's sequence number, and peer A floods us
// with requests that carry it too.
TEST(HostileTraffic, ForeignEchoRepliesAndRequestsDuringASlowReplyStillGiveUp) {
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-a", "198.51.100.");
  auto responder = StartResponder(*peer, {"delay=1500"});
  const uint16_t foreign = ForeignIdentifier();
  TIcmpCounter counter(foreign);
  auto ours = StartFlood("198.51.100.2", foreign);
  auto theirs = StartFlood("198.51.100.1", foreign, peer.get());
  const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLines(result.Out, UpLine("198.51.100.2", 72, DelayedTime(1500)), 4);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 4, 0, "0.00")), std::string::npos);
  EXPECT_GE(counter.Count(EchoReply), 500) << "foreign replies came during the run";
  EXPECT_GE(counter.Count(EchoRequest), 500) << "foreign requests came during the run";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// Both monitors send sequence number 3489. The one against the live host
// (loopback, where its requests and the replies reach every raw socket)
// runs until stopped; the one against the silent host must see only Down.
TEST(HostileTraffic, ASecondMonitorAgainstADeadHostNeverReportsItUp) {
  const TWorkDir liveDir, deadDir;
  auto peer = SilentPeer("vrel-d", "198.51.100.");
  TProcessResult live;
  constexpr int LiveMs = 31000;
  // A line at the start and one after each pause, each pause ending late
  // by up to the load's slack.
  constexpr size_t LiveLines = 1 + LiveMs / (ProbePauseMs + LoadSlackMs);
  std::thread liveRun([&] { live = RunMonitor({"127.0.0.1", "-t", "-s"}, liveDir, {}, LiveMs); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const TProcessResult dead = RunMonitor({"198.51.100.2", "-s"}, deadDir);
  liveRun.join();
  EXPECT_EQ(dead.ExitCode, 0);
  ExpectStateLines(dead.Out, DownLine("198.51.100.2", DownTime), 4);
  EXPECT_NE(dead.Out.find(Statistics("198.51.100.2", 4, 0, 4, "100.00")), std::string::npos);
  EXPECT_TRUE(live.TimedOut) << "the live monitor was running all along";
  ExpectStateLines(live.Out,
                   R"(127\.0\.0\.1 is Up\. Bytes Rx=72\. Time=\d+ms\. Link change delta=\d+s\.)",
                   LiveLines);
  EXPECT_TRUE(liveDir.ReportFiles().empty());
  EXPECT_TRUE(deadDir.ReportFiles().empty());
}

// Peer B answers every request with destination unreachable and time
// exceeded (two responders), and a pinger of ours floods it: errors quoting
// requests with the monitor's sequence number keep coming while the monitor
// waits for peer A's late reply.
TEST(HostileTraffic, IcmpErrorsAboutOtherTrafficAreIgnored) {
  const TWorkDir dir;
  auto peerA = SilentPeer("vrel-a", "198.51.100.");
  auto peerB = SilentPeer("vrel-b", "203.0.113.");
  auto late = StartResponder(*peerA, {"delay=800"});
  auto unreachable = StartResponder(*peerB, {"unreachable"});
  auto expired = StartResponder(*peerB, {"ttl"});
  const uint16_t foreign = ForeignIdentifier();
  TIcmpCounter counter(foreign);
  auto flood = StartFlood("203.0.113.2", foreign);
  const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLines(result.Out, UpLine("198.51.100.2", 72, DelayedTime(800)), 4);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 4, 0, "0.00")), std::string::npos);
  EXPECT_GE(counter.Count(Unreachable), 500) << "errors came during the run";
  EXPECT_GE(counter.Count(TimeExceeded), 500) << "errors came during the run";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// Peer A has gone silent. Peer B answers a pinger of ours with redirects
// that quote its requests, and peer A keeps sending router advertisements
// and timestamp requests: none of it is about the monitor's requests, so
// none of it may end a wait, and the link is seen Down.
TEST(HostileTraffic, OtherIcmpTypesAboutOtherTrafficNeverHideADownLink) {
  const TWorkDir dir;
  auto peerA = SilentPeer("vrel-a", "198.51.100.");
  auto peerB = SilentPeer("vrel-b", "203.0.113.");
  auto redirects = StartResponder(*peerB, {"redirect"});
  const uint16_t foreign = ForeignIdentifier();
  TIcmpCounter counter(foreign);
  auto flood = StartFlood("203.0.113.2", foreign);
  auto adverts = StartFlood("198.51.100.1", foreign, peerA.get(), RouterAdvertisement);
  auto timestamps = StartFlood("198.51.100.1", foreign, peerA.get(), TimestampRequest);
  const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLines(result.Out, DownLine("198.51.100.2", DownTime), 4);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 0, 4, "100.00")), std::string::npos);
  EXPECT_GE(counter.Count(Redirect), 500) << "redirects came during the run";
  EXPECT_GE(counter.Count(RouterAdvertisement), 500) << "advertisements came during the run";
  EXPECT_GE(counter.Count(TimestampRequest), 500) << "timestamp requests came during the run";
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// A message of a type that the exchange does not tell apart, about the
// monitor's own request, ends the exchange with a failure; the probe is
// reported and the series goes on to its fourth probe and the statistics.
TEST(HostileTraffic, AParameterProblemDuringTheWaitFailsTheProbeAndTheSeriesGoesOn) {
  const TWorkDir dir;
  TSyslogCapture syslog;
  auto peer = SilentPeer("vrel-r", "198.51.100.");
  auto responder = StartResponder(*peer, {"problem"});
  const TProcessResult result = RunMonitor({"198.51.100.2"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  const std::string failure = "main():800 Non-echo type response received\r\n";
  EXPECT_EQ(Series(result.Out), failure + failure + failure + failure);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 0, 0, "0.00")), std::string::npos);
  ExpectFailuresReported(syslog.Collect(), dir, "Non-echo type response received", 4);
  for (const std::string& name : dir.ReportFiles()) {
    const std::string report = dir.Read(name);
    EXPECT_NE(report.find("<Function>main():800</Function>\r\n<Trace>800</Trace>\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("<ClassName>EIdIcmpException</ClassName>\r\n"
                          "<e.Message>Non-echo type response received</e.Message>\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("<Notes>clinet.host='198.51.100.2'</Notes>\r\n"), std::string::npos);
  }
}

// A redirect about the monitor's own request only advises: the reply that
// follows it makes the probe Up, and a peer that sends nothing else is Down
// after the whole wait. Neither is a failure.
TEST(HostileTraffic, RedirectsAboutTheRequestNeverEndTheWait) {
  const struct {
    const char* Mode;
    std::string Line;
    int Received;
  } cases[] = {
      {"redirect-reply", UpLine("198.51.100.2", 72), 4},
      {"redirect", DownLine("198.51.100.2", DownTime), 0},
  };
  auto peer = SilentPeer("vrel-r", "198.51.100.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    const TWorkDir dir;
    TSyslogCapture syslog;
    auto responder = StartResponder(*peer, {c.Mode});
    const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
    EXPECT_EQ(result.ExitCode, 0);
    ExpectStateLinesExactly(result.Out, c.Line, 4);
    EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, c.Received, 4 - c.Received,
                                         c.Received ? "0.00" : "100.00")),
              std::string::npos)
        << result.Out;
    EXPECT_EQ(result.Out.find("main():"), std::string::npos) << result.Out;
    EXPECT_TRUE(dir.ReportFiles().empty());
  }
}

}  // namespace
}  // namespace reliability
