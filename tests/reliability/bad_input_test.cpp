// The real monitor with hostile targets on its command line. A target that
// cannot be looked up fails every probe with the socket error of the
// look-up; each failure is printed, posted, reported and announced, and the
// run ends with the statistics and exit code 0.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

const std::string UsageText =
    "  Usage: Vorlind target_name [-t] [-s]\r\n"
    "    Options:\r\n"
    "    -t Ping the specified host until stopped.\r\n"
    "    -s Show ping statisitis.\r\n";

// The look-up failure as the probe prints it: "main():800 ", the socket
// error text over two lines.
const std::string LookupFailure = R"(main\(\):800 Socket Error # 1100[1-4]\r\n[A-Za-z ,.-]+\r\n)";
// An IPv6 target where this namespace has no route: the probe itself fails.
const std::string NoRouteFailure = R"(main\(\):800 Socket Error # 10051\r\nNetwork is unreachable\.\r\n)";

// A name that resolves to an IPv6 address only: /etc/hosts of this test's
// own mount namespace says so while the object lives.
class TIPv6OnlyName {
 public:
  TIPv6OnlyName() {
    std::ofstream(FHosts) << "127.0.0.1 localhost\n2001:db8::5 v6only.test\n";
    EXPECT_EQ(mount(FHosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
  }
  ~TIPv6OnlyName() {
    umount("/etc/hosts");
    unlink(FHosts.c_str());
  }

 private:
  const std::string FHosts = "/tmp/vorlind-rel-hosts-" + std::to_string(getpid());
};

// The output of a run whose four probes all failed alike, by default in the
// look-up.
void ExpectFourLookupFailures(const std::string& target, const std::string& out,
                              const std::string& failure = LookupFailure) {
  const std::string announcement = "pinging " + target + " with 96 bytes of data...\r\n";
  ASSERT_GT(out.size(), Banner.size() + 9 + announcement.size());
  EXPECT_EQ(out.substr(0, Banner.size()), Banner);
  EXPECT_TRUE(Matches(out.substr(Banner.size(), 9), R"(\d\d:\d\d:\d\d )"));
  EXPECT_EQ(out.substr(Banner.size() + 9, announcement.size()), announcement);
  const std::string series = Series(out);
  const std::string one = series.substr(0, series.size() / 4);
  EXPECT_EQ(series, one + one + one + one);
  EXPECT_TRUE(Matches(one, failure)) << one;
  const std::string statistics = Statistics(target, 4, 0, 0, "0.00");
  ASSERT_GE(out.size(), statistics.size());
  EXPECT_EQ(out.substr(out.size() - statistics.size()), statistics);
}

// Every report holds the target unchanged in its notes, and the failure.
void ExpectReportsOfTarget(const TWorkDir& dir, const std::string& target) {
  EXPECT_FALSE(dir.ReportFiles().empty());
  for (const std::string& name : dir.ReportFiles()) {
    const std::string report = dir.Read(name);
    EXPECT_NE(report.find("\r\n<Notes>clinet.host='" + target + "'</Notes>\r\n<Count>0</Count>"),
              std::string::npos);
    EXPECT_NE(report.find("<ClassName>EIdSocketError</ClassName>\r\n<e.Message>Socket Error # "),
              std::string::npos);
  }
}

TEST(BadInput, HostileTargets) {
  const struct {
    const char* Name;
    std::string Target;
    std::string Failure = LookupFailure;
  } cases[] = {
      {"64 KiB long", std::string(65536, 'a')},
      {"format directives", "%s%n%x%p%%"},
      {"non-ASCII bytes", "\xff\xfe\x80h\xc3\xa9st\x01\x7f"},
      {"embedded line breaks", "line1\nline2\r\nline3"},
      {"dotted address out of range", "300.1.1.1"},
      {"five dotted numbers", "1.2.3.4.5"},
      {"name with an IPv6 address only, and no route to it", "v6only.test", NoRouteFailure},
  };
  ASSERT_TRUE(InTestNamespace());
  const TIPv6OnlyName v6only;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TWorkDir dir;
    TSyslogCapture syslog;
    const TProcessResult result = RunMonitor({c.Target}, dir);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    ExpectFourLookupFailures(c.Target, result.Out, c.Failure);
    const std::vector<TSyslogLine> lines = syslog.Collect();
    const std::vector<TSyslogLine> failures = WithID(lines, 10000);
    ASSERT_EQ(failures.size(), 4u);
    ExpectFailuresReported(lines, dir, failures[0].Msg, 4);
    ExpectReportsOfTarget(dir, c.Target);
  }
}

TEST(BadInput, AnEmptyTargetGivesTheUsageText) {
  const TWorkDir dir;
  const TProcessResult result = RunMonitor({""}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, Banner + UsageText);
  EXPECT_TRUE(dir.ReportFiles().empty());
}

// No host name begins with "-": an argument in the target's place that
// does, options alone included, and the usual ways of asking for help give
// the usage text, with no probe and no report.
TEST(BadInput, ADashInTheTargetsPlaceOrAskingForHelpGivesTheUsageText) {
  const std::vector<std::vector<std::string>> cases = {
      {"-t"},
      {"-t", "-s"},
      {"-h"},
      {"--help"},
      {"-?"},
      {"/?"},
      {"-x", "127.0.0.1"},
      {"127.0.0.1", "--HELP"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.front());
    const TWorkDir dir;
    const TProcessResult result = RunMonitor(args, dir, {}, 10000);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, Banner + UsageText);
    EXPECT_TRUE(dir.ReportFiles().empty());
  }
}

// The options may come before the target as well as after it.
TEST(BadInput, OptionsBeforeTheTarget) {
  const TWorkDir dir;
  const TProcessResult result = RunMonitor({"-S", "127.0.0.1"}, dir);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Out.find(" pinging 127.0.0.1 with 96 bytes of data...\r\n"), std::string::npos)
      << result.Out;
  ExpectStateLines(result.Out, R"(127\.0\.0\.1 is Up\. Bytes Rx=72\. .*)", 4);
  EXPECT_EQ(Lines(Series(result.Out)).size(), 4u) << result.Out;
  EXPECT_NE(result.Out.find(Statistics("127.0.0.1", 4, 4, 0, "0.00")), std::string::npos);
  EXPECT_TRUE(dir.ReportFiles().empty());
}

}  // namespace
}  // namespace reliability
