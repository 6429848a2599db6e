// The real monitor behind a name server of ours in its namespace that never
// answers AAAA queries, as some middleboxes and old servers do: a name with
// an IPv4 address is looked up for IPv4 alone and probed at once; a name
// with an IPv6 address only is still probed over ICMPv6.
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
        Tools + "/dns_responder", "--drop-aaaa", "--tally-file", FTally,
        "--ready-file",           FReady,        "--exit-after", "120000"};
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
// each Time= under a second (a wait for the AAAA query shows 5,000 ms and
// more), and the run the length of four probes and their pauses.
TEST(NameLookup, ANameServerThatNeverAnswersAAAADelaysNoProbe) {
  ASSERT_TRUE(InTestNamespace());
  const TLookupCase cases[] = {
      {"a name with an IPv4 address", "v4.test",
       R"(v4\.test is Up\. Bytes Rx=72\. Time=\d{1,3}ms\. Link change delta=\d+s\.)", false},
      {"a name with both", "both.test",
       R"(both\.test is Up\. Bytes Rx=72\. Time=\d{1,3}ms\. Link change delta=\d+s\.)", false},
      {"a name with an IPv6 address only", "v6.test",
       R"(v6\.test is Up\. Bytes Rx=92\. Time=\d{1,3}ms\. Link change delta=\d+s\.)", true},
  };
  for (const TLookupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TNameServer server({"--a", "v4.test=127.0.0.1", "--a", "both.test=127.0.0.1", "--aaaa",
                              "both.test=::1", "--aaaa", "v6.test=::1"});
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

}  // namespace
}  // namespace reliability
