// The real program with a syslog server on another network: the server's
// namespace sits behind a router namespace, where a limited broadcast from
// the monitor's network stops and a unicast is forwarded.
//
//   test namespace  10.61.1.1 --vr0-- 10.61.1.254  router  10.61.2.254 --vs0-- 10.61.2.2  server
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "PeerHost.h"
#include "Process.h"
#include "ProgramVersion.h"
#include "UdpListener.h"

namespace {

const std::string Server = "10.61.2.2";
// A broadcast leaves from each of the two local addresses, and both copies
// reach a listener of the monitor's own namespace.
constexpr size_t Copies = 2;

class SyslogServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorlind-server-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    WorkDir = pattern;
    Router = std::make_unique<TPeerHost>("vr0", "10.61.1.1/24", "10.61.1.254/24");
    ServerHost = std::make_unique<TPeerHost>("vs0", "10.61.2.254/24", Server + "/24", Router.get());
    ASSERT_EQ(Router->Run("sysctl -qw net.ipv4.ip_forward=1"), 0);
    ASSERT_EQ(ServerHost->Run("ip route add default via 10.61.2.254"), 0);
    ASSERT_EQ(Shell("ip route add 10.61.2.0/24 via 10.61.1.254"), 0);
    // The server's name answers from this test's own hosts file (its mount
    // namespace is private).
    std::ofstream(WorkDir + "/hosts") << "127.0.0.1 localhost\n" << Server << " logs.test\n";
    ASSERT_EQ(mount((WorkDir + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
  }
  void TearDown() override {
    umount("/etc/hosts");
    ServerHost.reset();
    Router.reset();
    std::filesystem::remove_all(WorkDir);
  }

  TProcessResult Run(const std::vector<std::string>& args, const std::string& setting,
                     bool bSet = true) {
    std::vector<std::string> argv = {VORLIND_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"NO_COLOR="};
    if (bSet) env.push_back("VORLIND_SYSLOG=" + setting);
    TProcessResult result = RunProcess(argv, 90000, env, WorkDir);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 0);
    return result;
  }

  size_t ReportCount() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir))
      count += entry.path().filename().string().rfind("E!VORLIND-", 0) == 0;
    return count;
  }

  std::string WorkDir;
  std::unique_ptr<TPeerHost> Router, ServerHost;
};

std::vector<std::string> Payloads(const std::vector<TDatagram>& datagrams) {
  std::vector<std::string> payloads;
  for (const TDatagram& datagram : datagrams) payloads.push_back(datagram.Data);
  return payloads;
}

void ExpectOneRun(const std::vector<std::string>& sent) {
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "<7>VORLIND:00001 VORLIND.EXE v" VORLIND_VERSION " Started. "
                     "H=\"vorlind-test\" (ID=71001)");
  EXPECT_EQ(sent[1], "pinging 10.61.2.2 with 96 bytes of data...");
  EXPECT_TRUE(std::regex_match(sent[2], std::regex(R"(<2>VORLIND:00002 10\.61\.2\.2 is Up\. .* )"
                                                   R"(H="vorlind-test" \(ID=20000\))")))
      << sent[2];
  EXPECT_EQ(sent[3], "<7>VORLIND:00003 VORLIND.EXE v" VORLIND_VERSION
                     " Stopped. "
                     "H=\"vorlind-test\" (ID=71002)");
}

TEST_F(SyslogServerRun, TheBroadcastStopsAtTheRouterAndTheServerSettingCrossesIt) {
  TUdpListener server(514, "0.0.0.0", ServerHost->Pid());
  TUdpListener server1514(1514, "0.0.0.0", ServerHost->Pid());
  TUdpListener router(514, "0.0.0.0", Router->Pid());
  TUdpListener local(514);

  Run({Server}, "", false);
  EXPECT_TRUE(server.Collect().empty()) << "a limited broadcast is never forwarded";
  ExpectOneRun(Payloads(router.Collect()));  // it did reach the monitor's own network
  EXPECT_EQ(local.Collect().size(), Copies * 4);

  struct TCase {
    std::string Setting;
    TUdpListener& Listener;
  };
  const TCase cases[] = {{Server, server}, {"logs.test:1514", server1514}, {"LOGS.TEST", server}};
  for (const TCase& c : cases) {
    const TProcessResult result = Run({Server}, c.Setting);
    EXPECT_EQ(result.Out.find("VORLIND_SYSLOG"), std::string::npos) << c.Setting;
    const std::vector<TDatagram> got = c.Listener.Collect();
    ExpectOneRun(Payloads(got));
    for (const TDatagram& datagram : got) {
      EXPECT_EQ(datagram.DestinationAddress, Server) << c.Setting;
      EXPECT_EQ(datagram.SourceAddress, "10.61.1.1") << c.Setting;
    }
    EXPECT_TRUE(router.Collect().empty()) << c.Setting << ": nothing is broadcast";
    EXPECT_TRUE(local.Collect().empty()) << c.Setting;
    EXPECT_EQ(ReportCount(), 0u);
  }
}

// A server that cannot be reached takes the unicast's report rules and
// never stops the monitoring; a setting that cannot be read is told and
// the messages are broadcast.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const std::string Unresolvable = "names a host that does not resolve; each syslog message";
const std::string Malformed = "is not host or host:port";

TEST_F(SyslogServerRun, AServerThatCannotBeReachedNeverStopsTheMonitoring) {
  struct TCase {
    std::string Setting;
    size_t Reports;  // a failed probe writes one in every case
    size_t Broadcasts;
    std::string Told;  // what the console says once of the setting, if anything
  };
  // Four failed probes. A name that does not resolve adds one report for
  // each message (start, announcement, four failures, stop), but none for a
  // report's notice; an unreachable network adds none.
  const TCase cases[] = {
      {"no-such-server.invalid", 4 + 7, 0, Unresolvable},
      {"no-such-server.invalid:1514", 4 + 7, 0, Unresolvable},
      {"10.99.0.1", 4, 0, ""},
      {"logs.test:0", 4, Copies * (2 + 4 * 2 + 1), Malformed},
      {"logs.test:65536", 4, Copies * (2 + 4 * 2 + 1), Malformed},
      {"logs.test:syslog", 4, Copies * (2 + 4 * 2 + 1), Malformed},
      {"", 4, Copies * (2 + 4 * 2 + 1), ""},
  };
  TUdpListener local(514);
  TUdpListener server(514, "0.0.0.0", ServerHost->Pid());
  for (const TCase& c : cases) {
    const TProcessResult result = Run({"no-such-target.invalid"}, c.Setting);
    EXPECT_NE(result.Out.find("Packets: Sent = 4, Received = 0, Lost = 0"), std::string::npos)
        << c.Setting << "\n" << result.Out;
    EXPECT_EQ(Occurrences(result.Out, "VORLIND_SYSLOG="), c.Told.empty() ? 0u : 1u) << result.Out;
    if (!c.Told.empty()) {
      EXPECT_NE(result.Out.find("VORLIND_SYSLOG=\"" + c.Setting + "\" " + c.Told), std::string::npos)
          << result.Out;
    }
    EXPECT_EQ(ReportCount(), c.Reports) << c.Setting;
    EXPECT_EQ(local.Collect().size(), c.Broadcasts) << c.Setting;
    EXPECT_TRUE(server.Collect().empty());
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir))
      if (entry.path().filename().string().rfind("E!", 0) == 0) std::filesystem::remove(entry);
  }
}

}  // namespace
