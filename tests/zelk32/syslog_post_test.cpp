// Posting syslog messages, captured by listeners in the test's private
// network namespace (only loopback is up there).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "Process.h"
#include "ProgramVersion.h"
#include "Syslog.h"
#include "UdpListener.h"
#include "Zelk32.h"
#include "udp_scratch_folder.h"

namespace {

// Sets the shared settings each test depends on, and checks after each test that the call depth is
// back at zero and that exactly the expected number of report files was written.
class SyslogPost : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalSettings.SelfName = "VORLIND";
    GlobalSettings.HostName = "HOST1";
    GlobalSettings.SyslogSeq = 0;
    GlobalSettings.CallDepth = 0;
    GlobalSettings.SyslogHost.clear();
    GlobalSettings.SyslogPort = 514;
  }
  void TearDown() override {
    EXPECT_EQ(GlobalSettings.CallDepth, 0);
    EXPECT_EQ(Folder.ReportFiles().size(), ExpectedReports);  // posting itself never reports
    GlobalSettings.SyslogHost.clear();
    GlobalSettings.SyslogPort = 514;
  }

  // A test that provokes reports raises this as it goes; for the others TearDown proves that there
  // were none.
  size_t ExpectedReports = 0;

  TScratchFolder Folder;

  static tSyslogRec Record(int32_t id, const std::string& msg, int32_t port = 0) {
    tSyslogRec record;
    record.ID = id;
    record.Msg = msg;
    record.Port = port;
    return record;
  }

  static std::vector<std::string> Lines(TUdpListener& listener) {
    std::vector<std::string> lines;
    // Collecting also empties the listener: later calls return only what has arrived since.
    for (const TDatagram& datagram : listener.Collect()) lines.push_back(datagram.Data);
    return lines;
  }
};

TEST_F(SyslogPost, StartMessageIsBroadcastToPort514) {
  TUdpListener syslog(514), other(1514);
  // The record asks for port 1514, but a broadcast ignores that and goes to 514, so the second
  // listener must stay empty.
  const tSyslogRec record = Record(71001, "VORLIND.EXE v" VORLIND_VERSION " Started.", 1514);
  PostSyslogMsg(record, "");
  const std::vector<TDatagram> got = syslog.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data,
            "<7>VORLIND:00001 VORLIND.EXE v" VORLIND_VERSION " Started. H=\"HOST1\" (ID=71001)");
  EXPECT_EQ(got[0].SourceAddress, "127.0.0.1");
  EXPECT_EQ(got[0].DestinationAddress, "255.255.255.255");
  EXPECT_TRUE(other.Collect().empty());
  EXPECT_EQ(GlobalSettings.SyslogSeq, 1);
}

TEST_F(SyslogPost, SequenceWrapsAfter32767) {
  TUdpListener syslog(514);
  // The number is advanced before it is used, so the three messages carry 32767, 00000 and 00001.
  GlobalSettings.SyslogSeq = 32766;
  for (int i = 0; i < 3; ++i) PostSyslogMsg(Record(20000, "Up"), "");
  EXPECT_EQ(Lines(syslog), (std::vector<std::string>{
                               "<2>VORLIND:32767 Up H=\"HOST1\" (ID=20000)",
                               "<2>VORLIND:00000 Up H=\"HOST1\" (ID=20000)",
                               "<2>VORLIND:00001 Up H=\"HOST1\" (ID=20000)",
                           }));
}

TEST_F(SyslogPost, UnicastGoesToTheRecordsPortOr514) {
  struct TCase {
    int32_t Port;
    size_t On514, On1514;
  };
  // Port 0 stands for the default 514, 1514 is used as given, and with -1 nothing arrives on
  // either port.
  const TCase cases[] = {{0, 1, 0}, {1514, 0, 1}, {-1, 0, 0}};
  TUdpListener syslog(514), other(1514);
  int16_t sequence = 0;
  for (const TCase& c : cases) {
    const tSyslogRec record = Record(10000, "Failed", c.Port);
    PostSyslogMsg(record, "localhost");
    // Counts every message, including the one with port -1 that is not delivered: the number is
    // used up whether or not the sending works.
    ++sequence;
    EXPECT_EQ(syslog.Collect().size(), c.On514) << "Port " << c.Port;
    EXPECT_EQ(other.Collect().size(), c.On1514) << "Port " << c.Port;
    EXPECT_EQ(GlobalSettings.SyslogSeq, sequence) << "Port " << c.Port;
    EXPECT_EQ(record.Port, c.Port);
    EXPECT_EQ(record.Msg, "Failed");
  }
}

TEST_F(SyslogPost, UnicastLineReadsLikeTheBroadcast) {
  TUdpListener other(1514, "127.0.0.1");
  PostSyslogMsg(Record(0, "Down", 1514), "127.0.0.1");
  const std::vector<TDatagram> got = other.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, "<0>VORLIND:00001 Down H=\"HOST1\" (ID=00000)");
  EXPECT_EQ(got[0].DestinationAddress, "127.0.0.1");
}

TEST_F(SyslogPost, SequenceAdvancesWhenNothingIsSent) {
  PostSyslogMsg(Record(10000, "x"), "203.0.113.9");  // no route there
  EXPECT_EQ(GlobalSettings.SyslogSeq, 1);
  // Takes away the address a broadcast is sent from. Nothing here brings loopback up again, so a
  // later test in the same namespace would have to do so.
  ASSERT_EQ(Shell("ip link set lo down"), 0);
  PostSyslogMsg(Record(10000, "x"), "");  // no local address left
  EXPECT_EQ(GlobalSettings.SyslogSeq, 2);
}

TEST_F(SyslogPost, WithASyslogServerEveryDatagramGoesThereByUnicast) {
  TUdpListener syslog(514), server(1514, "127.0.0.1");
  GlobalSettings.SyslogHost = "localhost";
  GlobalSettings.SyslogPort = 1514;
  // An empty address normally means broadcast; with SyslogHost set the message goes to that host
  // and to SyslogPort instead, although the record's own port is 0.
  PostSyslogMsg(Record(0, "Down"), "");
  // Sends the text as it stands, without the priority, names and sequence number that
  // PostSyslogMsg puts around it.
  EXPECT_EQ(SendSyslogDatagram("pinging x with 96 bytes of data..."), 0);
  const std::vector<TDatagram> got = server.Collect();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Data, "<0>VORLIND:00001 Down H=\"HOST1\" (ID=00000)");
  EXPECT_EQ(got[0].DestinationAddress, "127.0.0.1");
  EXPECT_EQ(got[1].Data, "pinging x with 96 bytes of data...");
  EXPECT_EQ(got[1].DestinationAddress, "127.0.0.1");
  EXPECT_TRUE(syslog.Collect().empty()) << "nothing is broadcast";
}

TEST_F(SyslogPost, WithoutASyslogServerTheDatagramIsBroadcast) {
  TUdpListener syslog(514);
  EXPECT_EQ(SendSyslogDatagram("pinging x with 96 bytes of data..."), 0);
  const std::vector<TDatagram> got = syslog.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].DestinationAddress, "255.255.255.255");
}

// The notice of the report about a message that cannot reach the server
// fails the same way; it must not lead to a report of its own.
TEST_F(SyslogPost, AServerNameThatDoesNotResolveGivesOneReportPerMessage) {
  TUdpListener syslog(514);
  // The .invalid domain is reserved and never resolves, so the lookup fails whatever name server
  // is configured.
  GlobalSettings.SyslogHost = "no-such-host.invalid";
  PostSyslogMsg(Record(20000, "Up"), "");
  // Set before the assertion, because TearDown still runs and compares the count when the
  // assertion ends the test early.
  ExpectedReports = 1;
  ASSERT_EQ(Folder.ReportFiles().size(), 1u);
  std::ifstream file(Folder.Path + "/" + Folder.ReportFiles()[0]);
  const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("<Function>zelk32.UniticastUDPPacket:300</Function>"), std::string::npos);
  // The message takes number 1. Its failure is reported, and the report posts a notice that takes
  // number 2 and fails likewise, but without a second report.
  EXPECT_EQ(GlobalSettings.SyslogSeq, 2) << "the message and its report's notice";
  EXPECT_TRUE(syslog.Collect().empty()) << "the notice goes to the server too, not broadcast";
  // The plain datagram has the same lookup failure and gets a report of its own, which makes two.
  SendSyslogDatagram("pinging x with 96 bytes of data...");
  ExpectedReports = 2;
  EXPECT_EQ(Folder.ReportFiles().size(), 2u);
}

TEST_F(SyslogPost, AnUnreachableServerGivesNoReport) {
  GlobalSettings.SyslogHost = "203.0.113.9";  // no route there
  PostSyslogMsg(Record(20000, "Up"), "");
  // An address without a route is handled by the return value alone, unlike a name that doesn't
  // resolve. This call doesn't touch the sequence, which stays at 1 from the message before.
  EXPECT_EQ(SendSyslogDatagram("x"), -2);
  EXPECT_EQ(GlobalSettings.SyslogSeq, 1);
}

// The stop message kept ready for a request to stop: numbered after the
// last message posted, it goes where the messages go (a name of the server
// as the last message found it, never looked up for the stop alone); sent,
// or posted itself, it is let go.
TEST_F(SyslogPost, TheKeptStopMessageFollowsTheLastMessageWhereverItGoes) {
  const tSyslogRec stop = Record(71002, "VORLIND.EXE v" VORLIND_VERSION " Stopped.");
  const auto stopLine = [](const char* sequence) {
    return std::string("<7>VORLIND:") + sequence +
           " VORLIND.EXE v" VORLIND_VERSION " Stopped. H=\"HOST1\" (ID=71002)";
  };
  TUdpListener syslog(514), server(1514, "127.0.0.1");
  KeepStopMessage(stop);
  SendKeptStopMessage();
  std::vector<TDatagram> got = syslog.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, stopLine("00001"));
  EXPECT_EQ(got[0].SourceAddress, "127.0.0.1");
  EXPECT_EQ(got[0].DestinationAddress, "255.255.255.255");
  SendKeptStopMessage();
  EXPECT_TRUE(syslog.Collect().empty()) << "sent once";

  KeepStopMessage(stop);
  PostSyslogMsg(Record(20000, "Up"), "");
  PostSyslogMsg(Record(0, "Down"), "");
  EXPECT_EQ(syslog.Collect().size(), 2u);
  SendKeptStopMessage();
  EXPECT_EQ(Lines(syslog), std::vector<std::string>{stopLine("00003")});

  GlobalSettings.SyslogHost = "LocalHost";
  GlobalSettings.SyslogPort = 1514;
  KeepStopMessage(stop);
  SendKeptStopMessage();
  EXPECT_TRUE(server.Collect().empty()) << "no message has found the server's address yet";
  KeepStopMessage(stop);
  PostSyslogMsg(Record(20000, "Up"), "");
  EXPECT_EQ(server.Collect().size(), 1u);
  SendKeptStopMessage();
  got = server.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, stopLine("00004"));
  EXPECT_EQ(got[0].DestinationAddress, "127.0.0.1");

  KeepStopMessage(stop);
  PostSyslogMsg(stop, "");
  SendKeptStopMessage();
  EXPECT_EQ(Lines(server), std::vector<std::string>{stopLine("00004")});
  EXPECT_TRUE(syslog.Collect().empty()) << "nothing is broadcast";
}

}  // namespace
