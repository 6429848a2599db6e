// The real monitor behind a name server of ours in its namespace, asked
// once per query with a time-out of 2 s. One that never answers AAAA
// queries, as some middleboxes and old servers do: a name with an IPv4
// address is looked up for IPv4 alone and probed at once; a name with an
// IPv6 address only is still probed over ICMPv6. One that takes queries and
// never answers: a probe waits for one look-up's time-out, not for one of
// each family, and a name that the hosts file gives an IPv6 address alone
// waits for none.
#include <gtest/gtest.h>

#include "MonitorProcess.h"

namespace reliability {
namespace {

// The queries the name server saw, by type.
struct TQueries {
  long A = 0, AAAA = 0, Other = 0;
};

class TNameServer {
 public:
  explicit TNameServer(const std::vector<std::string>& records)
      : FTally("/tmp/vorlind-rel-dns-tally-" + std::to_string(getpid())),
        FReady("/tmp/vorlind-rel-dns-ready-" + std::to_string(getpid())) {
    unlink(FTally.c_str());
    unlink(FReady.c_str());
    std::vector<std::string> argv = {
        Tools + "/dns_responder", "--tally-file", FTally, "--ready-file", FReady,
        "--exit-after",           "120000"};
    argv.insert(argv.end(), records.begin(), records.end());
    FProcess = std::make_unique<TBackgroundProcess>(argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (access(FReady.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(access(FReady.c_str(), F_OK), 0) << "the name server did not start";
  }
  ~TNameServer() {
    FProcess.reset();
    unlink(FTally.c_str());
    unlink(FReady.c_str());
  }

  TQueries Queries() const {
    TQueries queries;
    std::string a, aaaa, other;
    std::ifstream(FTally) >> a >> queries.A >> aaaa >> queries.AAAA >> other >> queries.Other;
    return queries;
  }

 private:
  const std::string FTally, FReady;
  std::unique_ptr<TBackgroundProcess> FProcess;
};

struct TLookupCase {
  const char* Name;
  std::string Target;
  std::string UpLine;  // the pattern of every state line after the time of day
  bool bAAAAAsked;
};

// Four probes of a target that answers, none waiting for the name server:
// each Time= under a second (a wait for the AAAA query shows 2,000 ms and
// more), and the run the length of four probes and their pauses.
TEST(NameLookup, ANameServerThatNeverAnswersAAAADelaysNoProbe) {
  ASSERT_TRUE(InTestNamespace());
  const TLookupCase cases[] = {
      {"a name with an IPv4 address", "v4.test", UpLine("v4.test", 72, PromptTime), false},
      {"a name with both", "both.test", UpLine("both.test", 72, PromptTime), false},
      {"a name with an IPv6 address only", "v6.test", UpLine("v6.test", 92, PromptTime), true},
  };
  for (const TLookupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResolverConf resolver;
    const TNameServer server({"--drop-aaaa", "--a", "v4.test=127.0.0.1", "--a",
                              "both.test=127.0.0.1", "--aaaa", "both.test=::1", "--aaaa",
                              "v6.test=::1"});
    const TWorkDir dir;
    const auto start = std::chrono::steady_clock::now();
    const TProcessResult result = RunMonitor({c.Target, "-s"}, dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << c.Target << ": run of " << seconds << " s\n" << Series(result.Out);
    EXPECT_EQ(result.ExitCode, 0);
    ExpectStateLines(result.Out, c.UpLine, 4);
    EXPECT_EQ(Lines(Series(result.Out)).size(), 4u) << result.Out;
    EXPECT_NE(result.Out.find(Statistics(c.Target, 4, 4, 0, "0.00")), std::string::npos)
        << result.Out;
    EXPECT_LT(seconds, 20.0) << "four probes and their pauses take 12 s";
    const TQueries queries = server.Queries();
    EXPECT_GE(queries.A, 4);
    EXPECT_EQ(queries.AAAA > 0, c.bAAAAAsked) << queries.AAAA << " AAAA queries";
    EXPECT_TRUE(dir.ReportFiles().empty());
  }
}

std::string RunSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A name that neither the hosts file nor the silent server resolves: each
// of the four probes (a series without -t does not pause after a failure)
// fails with the IPv4 look-up's time-out, after its 2 s and not after a
// further 2 s for an IPv6 look-up. 1.9 s at least, as the server was
// waited for; below 3.5 s, a loaded machine's margin under the 4 s of two.
TEST(NameLookup, ASilentNameServerCostsAProbeOneTimeOutNotTwo) {
  ASSERT_TRUE(InTestNamespace());
  const TResolverConf resolver;
  const THostsFile hosts("");
  const TNameServer server({"--silent"});
  const TWorkDir dir;
  TSyslogCapture syslog;
  const auto start = std::chrono::steady_clock::now();
  const TProcessResult result = RunMonitor({"gone.test"}, dir);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "gone.test: " << RunSeconds(seconds / 4) << " s per probe\n";
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_GE(seconds / 4, 1.9) << result.Out;
  EXPECT_LT(seconds / 4, 3.5) << result.Out;
  EXPECT_NE(result.Out.find(Statistics("gone.test", 4, 0, 0, "0.00")), std::string::npos)
      << result.Out;
  ExpectFailuresReported(syslog.Collect(), dir,
                         "Socket Error # 11002\r\nNon-authoritative host not found.", 4);
  const TQueries queries = server.Queries();
  EXPECT_EQ(queries.A, 4);
  EXPECT_EQ(queries.AAAA, 0) << "the server that did not answer for IPv4 is not asked again";
}

// The hosts file gives the name an IPv6 address alone: every probe is Up
// at once over ICMPv6, and the silent server is never asked (the system's
// look-up for IPv4 would ask it, and wait 2 s).
TEST(NameLookup, ANameTheHostsFileGivesAnIPv6AddressAloneWaitsForNoNameServer) {
  ASSERT_TRUE(InTestNamespace());
  const TResolverConf resolver;
  const TPeerHost peer("vrel-h6", "2001:db8:34::1/64", "2001:db8:34::2/64");
  const THostsFile hosts("2001:db8:34::2 v6hosts.test\n");
  const TNameServer server({"--silent"});
  const TWorkDir dir;
  const TProcessResult result = RunMonitor({"v6hosts.test", "-s"}, dir);
  std::cout << Series(result.Out);
  EXPECT_EQ(result.ExitCode, 0);
  ExpectStateLinesExactly(result.Out, UpLine("v6hosts.test", 92, R"(\d{1,3})"), 4);
  EXPECT_NE(result.Out.find(Statistics("v6hosts.test", 4, 4, 0, "0.00")), std::string::npos)
      << result.Out;
  const TQueries queries = server.Queries();
  EXPECT_EQ(queries.A + queries.AAAA + queries.Other, 0);
  EXPECT_TRUE(dir.ReportFiles().empty());
}

}  // namespace
}  // namespace reliability
