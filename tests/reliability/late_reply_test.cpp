// The real monitor against a peer whose replies are late. Every probe of a
// run carries the same identifier and sequence number, so a reply that
// comes after its own probe gave up arrives while the next probe waits; it
// must not count as that probe's reply.
#include <gtest/gtest.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

// Exactly count state lines, each matching the pattern.
void ExpectStateLinesExactly(const std::string& out, const std::string& pattern, size_t count) {
  EXPECT_EQ(Lines(Series(out)).size(), count) << out;
  ExpectStateLines(out, pattern, count);
}

// Each probe times out after 5 s and the next starts 3 s later, so every
// reply of a 9 s late peer arrives 1 s into the next probe's wait.
TEST(LateReplies, RepliesLaterThanTheTimeOutNeverMakeTheLinkUp) {
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"delay=9000"});
  const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, DownLine("198.51.100.2", DownTime), 4);
  EXPECT_EQ(result.Out.find(" is Up."), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 0, 4, "100.00")), std::string::npos)
      << result.Out;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// A slow peer that answers within the time-out is up, with its own delay
// as the time.
TEST(LateReplies, RepliesWithinTheTimeOutStillCountWithTheirTime) {
  const TWorkDir dir;
  auto peer = SilentPeer("vrel-l", "198.51.100.");
  auto responder = StartResponder(*peer, {"delay=300"});
  const TProcessResult result = RunMonitor({"198.51.100.2", "-s"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine("198.51.100.2", 72, DelayedTime(300)), 4);
  EXPECT_NE(result.Out.find(Statistics("198.51.100.2", 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  EXPECT_TRUE(dir.ReportFiles().empty());
}

}  // namespace
}  // namespace reliability
