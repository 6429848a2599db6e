// The real program against ::1 in a private network namespace, where the
// kernel answers the ICMPv6 echo: the IPv6 path from the command line to
// the lines and the syslog messages, which still go out over IPv4.
#include <gtest/gtest.h>

#include <regex>

#include "Process.h"
#include "UdpListener.h"

namespace {

TEST(MonitorIPv6Smoke, TheLoopbackAddressAnswers) {
  TUdpListener syslog(514);
  const TProcessResult result = RunProcess({VORLIND_BINARY, "::1"}, 90000, {"NO_COLOR="}, "/tmp");
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(std::regex_search(
      result.Out,
      std::regex(R"(\r\n\d\d:\d\d:\d\d pinging ::1 with 96 bytes of data\.\.\.\r\n)"
                 R"(\d\d:\d\d:\d\d ::1 is Up\. Bytes Rx=92\. Time=\d+ms\. )"
                 R"(Link change delta=0s\.\r\n\r\nPing statistics for ::1:\r\n)"
                 R"(    Packets: Sent = 4, Received = 4, Lost = 0 \(0\.00% loss\)\r\n)")))
      << result.Out;
  const std::vector<TDatagram> sent = syslog.Collect();
  ASSERT_EQ(sent.size(), 4u) << "the start, the announcement, the first line and the stop";
  EXPECT_EQ(sent[1].Data, "pinging ::1 with 96 bytes of data...");
  EXPECT_TRUE(std::regex_match(sent[2].Data,
                               std::regex(R"(<2>VORLIND:00002 ::1 is Up\. Bytes Rx=92\. .*)")))
      << sent[2].Data;
}

}  // namespace
