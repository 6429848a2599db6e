// The UDP senders, captured by listeners in the test's private network
// namespace and in peer namespaces joined to it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PeerHost.h"
#include "Process.h"
#include "UdpListener.h"
#include "Zelk32.h"
#include "udp_scratch_folder.h"

namespace {

// Folder is a member, so the scratch folder is made before SetUp and removed after TearDown; the
// test body runs with it as the current directory.
class UdpPacket : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty name SaveExceptionRecAsXML returns before it writes anything, and the checks
    // for no report would pass without proving anything.
    GlobalSettings.SelfName = "VORLIND";  // a report would be made
    GlobalSettings.HostName = "vorlind-test";
    GlobalSettings.SyslogSeq = 0;
    GlobalSettings.CallDepth = 0;
  }
  // The depth must be back at SetUp's 0 after failing calls as well as successful ones.
  void TearDown() override { EXPECT_EQ(GlobalSettings.CallDepth, 0); }

  // Stands in for the folder's own method so that the tests can ask for the reports directly.
  std::vector<std::string> ReportFiles() const { return Folder.ReportFiles(); }

  TScratchFolder Folder;
};

// Keeps the order of arrival and any duplicates, so one comparison checks how many datagrams came,
// from where and in which order.
std::vector<std::string> Sources(const std::vector<TDatagram>& datagrams) {
  std::vector<std::string> sources;
  for (const TDatagram& datagram : datagrams) sources.push_back(datagram.SourceAddress);
  return sources;
}

// An empty list passes without a check, so callers compare Sources or the count as well. The
// source port must be neither 0 nor 514, the port sent to.
void ExpectBroadcastCopies(const std::vector<TDatagram>& datagrams, const std::string& data) {
  for (const TDatagram& datagram : datagrams) {
    EXPECT_EQ(datagram.Data, data);
    EXPECT_EQ(datagram.DestinationAddress, "255.255.255.255");
    EXPECT_NE(datagram.SourcePort, 0);
    EXPECT_NE(datagram.SourcePort, 514);
  }
}

// ---- BroadcastUDPPacket -------------------------------------------------------

TEST_F(UdpPacket, BroadcastLeavesOnceFromEveryAddress) {
  TPeerHost a("vl-a", "198.51.100.1/24", "198.51.100.2/24");
  TPeerHost b("vl-b", "203.0.113.1/24", "203.0.113.2/24");
  // The listeners must be open before the call, as a datagram sent to a port without a socket is
  // lost. The process id places a listener in the peer's namespace.
  TUdpListener home(514), atA(514, "0.0.0.0", a.Pid()), atB(514, "0.0.0.0", b.Pid());
  EXPECT_EQ(BroadcastUDPPacket("link up", 514, 0, "main():600"), 0);
  // Each copy comes back to the sending machine too, in the order sent.
  const std::vector<TDatagram> looped = home.Collect();
  EXPECT_EQ(Sources(looped),
            (std::vector<std::string>{"127.0.0.1", "198.51.100.1", "203.0.113.1"}));
  ExpectBroadcastCopies(looped, "link up");
  // Each peer sees just the copy sent from the address on its own link, while the sending machine
  // sees all three.
  const std::vector<TDatagram> fromA = atA.Collect(), fromB = atB.Collect();
  EXPECT_EQ(Sources(fromA), std::vector<std::string>{"198.51.100.1"});
  EXPECT_EQ(Sources(fromB), std::vector<std::string>{"203.0.113.1"});
  ExpectBroadcastCopies(fromA, "link up");
  ExpectBroadcastCopies(fromB, "link up");
}

// What the machine lists as its addresses: a second address of a link, under
// a label of its own or none, follows the link's first; a link that is down
// is passed over with all its addresses, and the link after it is not.
TEST_F(UdpPacket, BroadcastServesEveryAddressOfTheLinksThatAreUp) {
  TPeerHost a("vl-a", "198.51.100.1/24", "198.51.100.2/24");
  TPeerHost b("vl-b", "203.0.113.1/24", "203.0.113.2/24");
  TPeerHost c("vl-c", "10.9.1.1/24", "10.9.1.2/24");
  ASSERT_EQ(Shell("ip addr add 198.51.100.7/24 dev vl-a label vl-a:7"), 0);
  ASSERT_EQ(Shell("ip addr add 203.0.113.7/24 dev vl-b"), 0);
  ASSERT_EQ(Shell("ip addr add 10.9.1.7/24 dev vl-c"), 0);
  ASSERT_EQ(Shell("ip link set vl-b down"), 0);
  TUdpListener home(514), atA(514, "0.0.0.0", a.Pid());
  EXPECT_EQ(BroadcastUDPPacket("link up", 514, 0, "main():600"), 0);
  EXPECT_EQ(Sources(home.Collect()), (std::vector<std::string>{"127.0.0.1", "198.51.100.1",
                                                               "198.51.100.7", "10.9.1.1",
                                                               "10.9.1.7"}));
  // Both addresses belong to vl-a, so its peer gets two copies, the first address leading.
  EXPECT_EQ(Sources(atA.Collect()), (std::vector<std::string>{"198.51.100.1", "198.51.100.7"}));
}

TEST_F(UdpPacket, BroadcastServesEveryOneOfManyAddresses) {
  std::vector<std::string> expected{"127.0.0.1"};
  for (int i = 1; i <= 40; ++i) {
    expected.push_back("10.9.0." + std::to_string(i));
    ASSERT_EQ(Shell("ip addr add " + expected.back() + "/32 dev lo"), 0);
  }
  TUdpListener home(514);
  EXPECT_EQ(BroadcastUDPPacket("x", 514, 0, ""), 0);
  EXPECT_EQ(Sources(home.Collect()), expected);
}

TEST_F(UdpPacket, BroadcastOfEmptyDataSendsEmptyDatagrams) {
  TPeerHost a("vl-a", "198.51.100.1/24", "198.51.100.2/24");
  TUdpListener home(514), atA(514, "0.0.0.0", a.Pid());
  EXPECT_EQ(BroadcastUDPPacket("", 514, 0, ""), 0);
  const std::vector<TDatagram> looped = home.Collect();
  EXPECT_EQ(Sources(looped), (std::vector<std::string>{"127.0.0.1", "198.51.100.1"}));
  ExpectBroadcastCopies(looped, "");
  // A datagram without data still arrives as one entry, so the count tells it from no datagram at
  // all.
  EXPECT_EQ(atA.Collect().size(), 1u);
}

TEST_F(UdpPacket, BroadcastWithoutAnyAddressSendsNothing) {
  // No peer link exists here, so with loopback down no address is left to send from; that counts
  // as success, not as a failure to report.
  ASSERT_EQ(Shell("ip link set lo down"), 0);
  EXPECT_EQ(BroadcastUDPPacket("x", 514, 0, ""), 0);
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(UdpPacket, BroadcastGoesToPortWhateverSecondPortHolds) {
  TUdpListener syslog(514), second(1514);
  const int32_t sends[][2] = {{0, 1514}, {-514, 0}, {514, 1514}};
  for (const auto& [port, secondPort] : sends) {
    EXPECT_EQ(BroadcastUDPPacket("x", port, secondPort, ""), 0) << port;
  }
  EXPECT_EQ(syslog.Collect().size(), 1u);
  EXPECT_TRUE(second.Collect().empty());
}

// ---- UniticastUDPPacket -------------------------------------------------------

TEST_F(UdpPacket, UnicastReachesTheHostOnce) {
  TPeerHost a("vl-a", "198.51.100.1/24", "198.51.100.2/24");
  // A name the system looks up: a hosts file of this test's own.
  ASSERT_EQ(Shell("echo '198.51.100.2 syslog-peer' > hosts && mount --bind hosts /etc/hosts"), 0);
  TUdpListener home(1514), atA(1514, "0.0.0.0", a.Pid());
  // Each host doubles as the data sent to it, so the text received shows which destination a
  // datagram was meant for. The first two end at this machine, the other two at the peer.
  const char* const hosts[] = {"LocalHost", "127.0.0.1", "syslog-peer", "198.51.100.2"};
  for (const char* host : hosts) EXPECT_EQ(UniticastUDPPacket(host, host, 1514), 0) << host;
  EXPECT_EQ(UniticastUDPPacket("", "localhost", 1514), 0);
  std::vector<std::string> data;
  for (const TDatagram& datagram : home.Collect()) data.push_back(datagram.Data);
  // The last entry is the empty datagram sent after the loop.
  EXPECT_EQ(data, (std::vector<std::string>{"LocalHost", "127.0.0.1", ""}));
  const std::vector<TDatagram> fromA = atA.Collect();
  ASSERT_EQ(fromA.size(), 2u);
  EXPECT_EQ(fromA[0].Data, "syslog-peer");
  EXPECT_EQ(fromA[1].Data, "198.51.100.2");
  EXPECT_EQ(fromA[0].SourceAddress, "198.51.100.1");
  EXPECT_EQ(fromA[0].DestinationAddress, "198.51.100.2");
}

TEST_F(UdpPacket, UnicastToPortZeroOrLessSendsNothing) {
  TUdpListener home(514);
  EXPECT_EQ(UniticastUDPPacket("x", "localhost", 0), 0);
  EXPECT_EQ(UniticastUDPPacket("x", "localhost", -514), 0);
  // The same name on port 514 fails with -2 in the last test; 0 here shows that the port is
  // checked before the name matters.
  EXPECT_EQ(UniticastUDPPacket("x", "no-such-host.invalid", 0), 0);
  EXPECT_TRUE(home.Collect().empty());
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(UdpPacket, UnicastIntoAnUnreachableNetworkFailsWithoutReport) {
  TUdpListener syslog(514);
  // No peer link is made in this test, so there is no route to this address and the send itself
  // fails.
  EXPECT_EQ(UniticastUDPPacket("x", "203.0.113.9", 514), -2);
  EXPECT_TRUE(ReportFiles().empty());
  EXPECT_TRUE(syslog.Collect().empty());  // no report notice either
  EXPECT_EQ(GlobalSettings.SyslogSeq, 0);
}

TEST_F(UdpPacket, UnicastToANameThatDoesNotResolveIsReported) {
  TUdpListener syslog(514);
  // The result is the same -2 as for a failed send, but a failed lookup also leaves a report file
  // and a notice on port 514.
  EXPECT_EQ(UniticastUDPPacket("x", "no-such-host.invalid", 514), -2);
  const std::vector<std::string> reports = ReportFiles();
  ASSERT_EQ(reports.size(), 1u);
  // ReportFiles gives bare names, so the folder has to be put in front.
  std::ifstream file(Folder.Path + "/" + reports[0]);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The report joins the record's function and trace number with a colon, so this pins both the
  // label and the step reached.
  EXPECT_NE(text.find("zelk32.UniticastUDPPacket:300"), std::string::npos) << text;
  EXPECT_NE(text.find("EIdSocketError"), std::string::npos) << text;
  const std::vector<TDatagram> notices = syslog.Collect();
  ASSERT_EQ(notices.size(), 1u);
  // ExceptionNotice sets ID 5003, which the datagram carries padded to five digits.
  EXPECT_NE(notices[0].Data.find("(ID=05003)"), std::string::npos) << notices[0].Data;
}

}  // namespace
