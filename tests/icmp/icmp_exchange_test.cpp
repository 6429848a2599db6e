// Real echo exchanges on raw sockets, inside the private network namespace
// of each case: loopback, peer hosts whose kernel answers or keeps silent,
// our responder for late answers and ICMP errors, and foreign pingers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IdIcmpClient.h"
#include "PeerHost.h"
#include "Platform.h"
#include "Process.h"
#include "RawSocketRight.h"
#include "TimeWindows.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// 96 characters, of which a request carries the first 32: 8 bytes of ICMP header, 4 of stamp, 8
// zeros and 32 of text make 52, and 72 with the IPv4 header. RequestOnTheWire checks this layout,
// and the byte counts expected below follow from it.
const std::string ProbeText =
    "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
    "123456";
const std::string Tools = VORLIND_TOOLS_DIR;
// Has to match SilentPeer's default prefix, whose host 2 is the peer's end of the link.
const char* const PeerAddress = "198.51.100.2";

// The low 16 bits of the process id, so two clients in this process send the same identifier.
uint16_t OurIdentifier() { return static_cast<uint16_t>(getpid()); }

// Least significant byte first, as the client writes identifier, sequence number and stamp: the
// bytes A1 0D read as 0x0DA1 = 3489. There is no bounds check; the caller makes sure that at + 1
// lies inside the datagram.
uint16_t Read16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// IPv4 raw sockets open in this namespace, from /proc/net/raw.
int RawSocketCount() {
  int sockets = 0;
  for (const char* path : {"/proc/net/raw", "/proc/net/raw6"}) {
    std::ifstream table(path);
    std::string line;
    int lines = 0;
    while (std::getline(table, line)) ++lines;
    // The first line of each table is its column heading, not a socket. The sum covers raw and
    // raw6, so a socket left open by an IPv6 exchange counts too.
    sockets += lines - 1;
  }
  return sockets;
}

// A second raw ICMP socket that sees what arrives alongside the client.
class TCapture {
 public:
  // The kernel queues datagrams for this socket from its creation on, so a capture has to exist
  // before the exchange it observes. While it lives it also adds one to RawSocketCount.
  // SOCK_NONBLOCK is what lets Drain return once the queue is empty.
  TCapture() : FFd(socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
  ~TCapture() { close(FFd); }

  // Takes the queued datagrams, each with its IPv4 header in front, off the socket. A second call
  // therefore returns just what has arrived since the first.
  std::vector<std::vector<uint8_t>> Drain() const {
    std::vector<std::vector<uint8_t>> datagrams;
    uint8_t buffer[2048];
    for (ssize_t n; (n = recv(FFd, buffer, sizeof buffer, 0)) > 0;) {
      datagrams.emplace_back(buffer, buffer + n);
    }
    return datagrams;
  }

 private:
  int FFd;
};

// Echo replies arriving from the given identifier and sequence number.
int CountEchoReplies(const std::vector<std::vector<uint8_t>>& datagrams, uint16_t identifier,
                     uint16_t sequence) {
  int count = 0;
  for (const auto& d : datagrams) {
    // 28 bytes are a 20-byte IPv4 header without options and the 8-byte ICMP header; the size test
    // comes first so that the reads stay in range. Type 0 at byte 20 excludes the requests that
    // loopback also delivers.
    if (d.size() >= 28 && d[20] == 0 && Read16(d, 24) == identifier && Read16(d, 26) == sequence) {
      ++count;
    }
  }
  return count;
}

// A client with its completed exchanges recorded through OnReply.
struct TRecordingClient {
  TRecordingClient(const std::string& host, int receiveTimeout = 5000) {
    Client.Host = host;
    Client.ReceiveTimeout = receiveTimeout;
    // The handler captures this and compares addresses inside the object, so a recording client
    // has to stay where it was constructed.
    Client.OnReply = [this](TIdIcmpClient& sender, const TReplyStatus& status) {
      EXPECT_EQ(&sender, &Client);
      EXPECT_EQ(&status, &Client.LastReply());
      // A copy, because status is the client's own LastReply, which the next completed exchange
      // overwrites.
      Replies.push_back(status);
    };
  }
  TIdIcmpClient Client{platform::SystemClock()};
  std::vector<TReplyStatus> Replies;
};

// Used to show that an exchange that raised left the previous result in place. TargetAddress is
// not among the fields compared.
void ExpectSameReply(const TReplyStatus& a, const TReplyStatus& b) {
  EXPECT_EQ(a.ByteCount, b.ByteCount);
  EXPECT_EQ(a.SourceAddress, b.SourceAddress);
  EXPECT_EQ(a.IcmpType, b.IcmpType);
  EXPECT_EQ(a.Sequence, b.Sequence);
  EXPECT_EQ(a.RoundTripMs, b.RoundTripMs);
  EXPECT_EQ(a.IpTtl, b.IpTtl);
  EXPECT_EQ(a.Outcome, b.Outcome);
}

// Without an answer the sequence number is still that of the request sent, and the round trip is
// the time waited: for a time-out of 300, from 300 to 300 + LoadSlackMs.
void ExpectNoReply(const TReplyStatus& reply, uint16_t sequence, uint32_t timeoutMs) {
  EXPECT_EQ(reply.Outcome, eoNoReply);
  EXPECT_EQ(reply.ByteCount, 0);
  EXPECT_EQ(reply.SourceAddress, "0.0.0.0");
  EXPECT_EQ(reply.IcmpType, 0);
  EXPECT_EQ(reply.Sequence, sequence);
  EXPECT_EQ(reply.IpTtl, 0);
  EXPECT_GE(reply.RoundTripMs, timeoutMs);
  EXPECT_LE(reply.RoundTripMs, timeoutMs + LoadSlackMs) << "the wait is bounded by the time-out";
}

// A peer host at PeerAddress whose kernel does not answer echo requests.
std::unique_ptr<TPeerHost> SilentPeer(const std::string& link = "vpeer",
                                      const std::string& prefix = "198.51.100.") {
  // The prefix ends in a dot; host 1 is this side and host 2 the peer. Two peers alive at the same
  // time need different links and prefixes.
  auto peer = std::make_unique<TPeerHost>(link, prefix + "1/24", prefix + "2/24");
  // Otherwise the peer's kernel would answer at once, ahead of a delayed answer or an ICMP error
  // from the responder.
  EXPECT_EQ(peer->Run("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1"), 0);
  return peer;
}

// Our responder in the peer, once its socket is open.
std::unique_ptr<TBackgroundProcess> StartResponder(const TPeerHost& peer,
                                                   const std::vector<std::string>& args) {
  const std::string ready = "/tmp/vorlind-icmp-ready-" + std::to_string(getpid());
  // A file left from an earlier start would end the wait below before the new responder has opened
  // its socket.
  unlink(ready.c_str());
  // nsenter joins the peer's network namespace alone. The file system stays shared, so the ready
  // file written there is visible here.
  std::vector<std::string> argv = {"nsenter", "-t", std::to_string(peer.Pid()), "-n",
                                   Tools + "/icmp_responder"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--ready-file", ready, "--exit-after", "60000"});
  auto responder = std::make_unique<TBackgroundProcess>(argv);
  const auto deadline = steady_clock::now() + milliseconds(5000);
  while (access(ready.c_str(), F_OK) != 0 && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A
  // responder that did not start is recorded as a failure and the caller goes on.
  EXPECT_EQ(access(ready.c_str(), F_OK), 0) << "the responder did not start";
  unlink(ready.c_str());
  return responder;
}

// ---- Loopback ----------------------------------------------------------------------

// On loopback the raw socket first sees the request itself, which carries
// the client's identifier and sequence number.
TEST(IcmpExchange, LoopbackNamesGiveOurOwnRequestBack) {
  for (const char* host : {"127.0.0.1", "LOCALHOST", "localhost"}) {
    SCOPED_TRACE(host);
    TRecordingClient probe(host);
    for (uint16_t sequence : {3489, 3490}) {
      probe.Client.EchoOnce(ProbeText);
      const TReplyStatus& reply = probe.Client.LastReply();
      EXPECT_EQ(reply.Outcome, eoReply);
      // 20 bytes of IPv4 header and the 52-byte ICMP message.
      EXPECT_EQ(reply.ByteCount, 72);
      EXPECT_EQ(reply.SourceAddress, "127.0.0.1");
      EXPECT_EQ(reply.TargetAddress, "127.0.0.1");
      EXPECT_EQ(reply.IcmpType, 8);
      EXPECT_EQ(reply.Sequence, sequence);
      EXPECT_EQ(reply.IpTtl, 128) << "the socket's time-to-live";
      EXPECT_LT(reply.RoundTripMs, 1000u);
      EXPECT_EQ(probe.Client.SequenceNumber(), sequence + 1);
      EXPECT_EQ(RawSocketCount(), 0) << "a completed exchange closes its socket";
    }
    EXPECT_EQ(probe.Replies.size(), 2u);
  }
}

TEST(IcmpExchange, RequestOnTheWire) {
  TCapture capture;
  TRecordingClient probe("127.0.0.1");
  probe.Client.EchoOnce(ProbeText);
  std::vector<uint8_t> request;
  for (const auto& d : capture.Drain()) {
    // Loopback delivers both the request and the kernel's reply to the capture; type 8 picks the
    // request.
    if (d.size() > 20 && d[20] == 8) request = d;
  }
  ASSERT_EQ(request.size(), 72u);
  // IP version 4 and a header of five 32-bit words, so the ICMP message starts at byte 20.
  EXPECT_EQ(request[0], 0x45);
  EXPECT_EQ(request[8], 128);
  EXPECT_EQ(request[9], 1);
  const std::vector<uint8_t> icmp(request.begin() + 20, request.end());
  EXPECT_EQ(icmp[0], 8);
  EXPECT_EQ(icmp[1], 0);
  EXPECT_EQ(Read16(icmp, 4), OurIdentifier());
  EXPECT_EQ(icmp[6], 0xA1);
  EXPECT_EQ(icmp[7], 0x0D);
  // Bytes 8 to 11 hold the stamp, which varies from run to run and is not checked here.
  EXPECT_EQ(std::vector<uint8_t>(icmp.begin() + 12, icmp.begin() + 20), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::string(icmp.begin() + 20, icmp.end()), "12345678901234567890123456789012");
  // The Internet checksum: 16-bit words, high byte first, added with the carries folded back in.
  // Over a message that includes its own checksum the result is 0xFFFF; a sum of 0x1FFFE, for
  // example, folds to 0xFFFE + 1. The 52-byte length is even, so icmp[i + 1] stays in range.
  uint32_t sum = 0;
  for (size_t i = 0; i < icmp.size(); i += 2) sum += icmp[i] << 8 | icmp[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu) << "the checksum verifies";
}

TEST(IcmpExchange, SequenceOverrideThenZeroWraps) {
  TRecordingClient probe("127.0.0.1");
  // The counter goes on from the number given: 65535 + 1 wraps to 0 in 16 bits, and 0 is then sent
  // and matched like other numbers.
  probe.Client.EchoOnce(ProbeText, 65535);
  EXPECT_EQ(probe.Client.LastReply().Sequence, 65535);
  EXPECT_EQ(probe.Client.SequenceNumber(), 0);
  probe.Client.EchoOnce(ProbeText, 0);
  EXPECT_EQ(probe.Client.LastReply().Outcome, eoReply);
  EXPECT_EQ(probe.Client.LastReply().Sequence, 0);
  EXPECT_EQ(probe.Client.SequenceNumber(), 1);
  ASSERT_EQ(probe.Replies.size(), 2u);
  EXPECT_EQ(probe.Replies[0].Sequence, 65535);
  EXPECT_EQ(probe.Replies[1].Sequence, 0);
}

// ---- Peer hosts ----------------------------------------------------------------------

TEST(IcmpExchange, PeerKernelAnswers) {
  TPeerHost peer("vpeer", "198.51.100.1/24", "198.51.100.2/24");
  TRecordingClient probe(PeerAddress);
  probe.Client.EchoOnce(ProbeText);
  const TReplyStatus& reply = probe.Client.LastReply();
  EXPECT_EQ(reply.Outcome, eoReply);
  EXPECT_EQ(reply.ByteCount, 72);
  EXPECT_EQ(reply.SourceAddress, PeerAddress);
  // Type 0, unlike on loopback: the request leaves over the link, so the first match is the real
  // reply. Its time-to-live of 64 is the peer kernel's default, not the 128 the client sets on its
  // own socket.
  EXPECT_EQ(reply.IcmpType, 0);
  EXPECT_EQ(reply.Sequence, 3489);
  EXPECT_EQ(reply.IpTtl, 64);
  EXPECT_EQ(probe.Replies.size(), 1u);
}

TEST(IcmpExchange, SilentHostGivesNoReplyAfterTheTimeout) {
  auto peer = SilentPeer();
  TRecordingClient probe(PeerAddress, 300);
  const auto start = steady_clock::now();
  probe.Client.EchoOnce(ProbeText);
  const auto elapsed = steady_clock::now() - start;
  ExpectNoReply(probe.Client.LastReply(), 3489, 300);
  EXPECT_EQ(probe.Client.LastReply().TargetAddress, PeerAddress) << "also without an answer";
  // One millisecond less than the time-out, as whole ticks can overstate the time: from 10.9 ms,
  // read as 10, to 310.0 ms is 299.1 ms, yet counts as 300.
  EXPECT_GE(elapsed, milliseconds(299));
  EXPECT_LE(elapsed, milliseconds(300 + LoadSlackMs));
  EXPECT_EQ(probe.Replies.size(), 1u);
  EXPECT_EQ(probe.Client.SequenceNumber(), 3490);
}

// Echo replies to another program's requests, with our sequence number but
// not our identifier, keep arriving during the wait.
TEST(IcmpExchange, ForeignPacketsNeitherEndTheWaitNorAnswerIt) {
  // Both peers' kernels are silent. Only the second runs a responder, so the flood draws replies
  // from there while the first peer never answers.
  auto silent = SilentPeer("vsilent", "198.51.100.");
  auto live = SilentPeer("vlive", "203.0.113.");
  auto responder = StartResponder(*live, {"delay=200"});
  // XOR with a nonzero constant yields an identifier that differs from ours for whatever process
  // id.
  const uint16_t foreign = OurIdentifier() ^ 0x5A5A;
  // One request each 5 ms for 5 s, with the sequence number our clients start at, so that the
  // identifier has to tell the replies apart.
  TBackgroundProcess flood({Tools + "/icmp_flood", "203.0.113.2", "--id", std::to_string(foreign),
                            "--seq", "3489", "--interval-ms", "5", "--count", "1000",
                            "--duration-ms", "5000", "--data-size", "40"});
  {
    // The foreign replies are flowing, however late the pinger started.
    const TCapture flowing;
    const auto deadline = steady_clock::now() + milliseconds(5000);
    while (CountEchoReplies(flowing.Drain(), foreign, 3489) == 0 && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
  }
  {
    TCapture capture;
    TRecordingClient probe("198.51.100.2", 600);
    probe.Client.EchoOnce(ProbeText);
    ExpectNoReply(probe.Client.LastReply(), 3489, 600);
    // Some 120 foreign replies fit into 600 ms at one each 5 ms; the floor of 20 leaves room for a
    // loaded machine. The next exchange ends after about 200 ms, hence its lower floor of 10.
    EXPECT_GE(CountEchoReplies(capture.Drain(), foreign, 3489), 20) << "foreign packets came";
  }
  {
    TCapture capture;
    TRecordingClient probe("203.0.113.2", 600);
    probe.Client.EchoOnce(ProbeText);
    const TReplyStatus& reply = probe.Client.LastReply();
    EXPECT_EQ(reply.Outcome, eoReply);
    EXPECT_EQ(reply.ByteCount, 72) << "the foreign replies are 80 bytes long";
    EXPECT_EQ(reply.SourceAddress, "203.0.113.2");
    EXPECT_EQ(reply.IcmpType, 0);
    EXPECT_GE(reply.RoundTripMs, 199u);
    EXPECT_GE(CountEchoReplies(capture.Drain(), foreign, 3489), 10) << "foreign packets came";
  }
}

// ---- Our responder ---------------------------------------------------------------------

TEST(IcmpExchange, AnswersOfTheResponder) {
  // An ICMP error counts 20 bytes of IPv4 header, 8 of ICMP header, the quoted 20-byte IPv4 header
  // and the quoted ICMP bytes. The whole 52-byte request gives 100; 8 quoted bytes give 56 and
  // reach identifier and sequence; 12 give 60 and reach the stamp as well.
  struct TCase {
    std::vector<std::string> Args;
    TEchoOutcome Outcome;
    uint8_t IcmpType;
    int ByteCount;
    uint32_t MinimumRoundTrip;
  } cases[] = {
      {{"reply"}, eoReply, 0, 72, 0},
      {{"delay=200"}, eoReply, 0, 72, 199},
      {{"unreachable"}, eoUnreachable, 3, 100, 0},
      {{"ttl"}, eoTtlExpired, 11, 100, 0},
      {{"unreachable", "--quote-bytes", "8"}, eoUnreachable, 3, 56, 0},
      // just long enough to hold the quoted stamp, which is checked
      {{"ttl", "--quote-bytes", "12"}, eoTtlExpired, 11, 60, 0},
      // a redirect only advises: the reply that follows it answers
      {{"redirect-reply"}, eoReply, 0, 72, 0},
      {{"drop"}, eoNoReply, 0, 0, 500},
      {{"redirect"}, eoNoReply, 0, 0, 500},
      // too short to hold the quoted identifier and sequence: not ours
      {{"ttl", "--quote-bytes", "7"}, eoNoReply, 0, 0, 500},
  };
  auto peer = SilentPeer();
  for (const TCase& c : cases) {
    // A case has either the mode alone or mode, option and value, so Args[2] exists whenever there
    // is more than one argument.
    SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[2] : ""));
    auto responder = StartResponder(*peer, c.Args);
    TRecordingClient probe(PeerAddress, 500);
    probe.Client.EchoOnce(ProbeText);
    const TReplyStatus& reply = probe.Client.LastReply();
    if (c.Outcome == eoNoReply) {
      ExpectNoReply(reply, 3489, 500);
      // An unanswered exchange has no source, type or time-to-live to compare below.
      continue;
    }
    EXPECT_EQ(reply.Outcome, c.Outcome);
    EXPECT_EQ(reply.IcmpType, c.IcmpType);
    EXPECT_EQ(reply.ByteCount, c.ByteCount);
    EXPECT_EQ(reply.SourceAddress, PeerAddress);
    EXPECT_EQ(reply.Sequence, 3489);
    EXPECT_EQ(reply.IpTtl, 64);
    EXPECT_GE(reply.RoundTripMs, c.MinimumRoundTrip);
    EXPECT_LT(reply.RoundTripMs, c.MinimumRoundTrip + 400);
  }
}

// Every client of a run starts at sequence number 3489 and has the
// process's identifier: the first exchange gives up before its answer
// comes, which then arrives during the second exchange's wait: 500 ms into
// it when the second starts at once.
TEST(IcmpExchange, TheLateAnswerToAnEarlierRequestIsNotThisOnesAnswer) {
  auto peer = SilentPeer();
  auto responder = StartResponder(*peer, {"delay=800"});
  // Identifier and sequence number are equal in both requests, so the stamp from this shared
  // source is what distinguishes them. The first request is sent at 0 ms and given up at 300; its
  // answer comes at 800, the second request's own at about 1100.
  TEchoStamps runStamps;
  TIdIcmpClient first(runStamps, platform::SystemClock()),
      second(runStamps, platform::SystemClock());
  first.Host = second.Host = PeerAddress;
  first.ReceiveTimeout = 300;
  first.EchoOnce(ProbeText);
  ExpectNoReply(first.LastReply(), 3489, 300);
  // Opened after the first exchange has given up and before its answer is due, so that both
  // answers are counted.
  TCapture capture;
  second.ReceiveTimeout = 2000;
  second.EchoOnce(ProbeText);
  const TReplyStatus& reply = second.LastReply();
  EXPECT_EQ(reply.Outcome, eoReply);
  EXPECT_EQ(reply.Sequence, 3489);
  // Taking the first request's answer would show a round trip of about 500 ms.
  EXPECT_GE(reply.RoundTripMs, 799u) << "the first request's answer was taken";
  EXPECT_LE(reply.RoundTripMs, 800u + LoadSlackMs);
  EXPECT_EQ(CountEchoReplies(capture.Drain(), OurIdentifier(), 3489), 2)
      << "both answers came during the second exchange";
}

// The client writes the stamp that the run's source hands out, and the run
// goes on from it.
TEST(IcmpExchange, TheRequestCarriesTheStampOfTheRunsSource) {
  // 0x10000000 ms is about 3.1 days. With the source that far ahead of the clock it continues by
  // one per stamp, so the request must carry ahead + 1; a client that wrote its own tick reading
  // would show a much smaller number.
  TEchoStamps runStamps;
  // No tick reading of this test is later than a stamp a few days ahead.
  const uint32_t ahead = runStamps.Next(platform::TickCount() + 0x10000000);
  TCapture capture;
  TIdIcmpClient client(runStamps, platform::SystemClock());
  client.Host = "127.0.0.1";
  client.EchoOnce(ProbeText);
  EXPECT_EQ(client.LastReply().Outcome, eoReply);
  std::vector<uint32_t> stamps;
  for (const auto& d : capture.Drain()) {
    // The stamp is at bytes 8 to 11 of the ICMP message, 28 to 31 of the datagram, hence the
    // minimum of 32. The kernel's reply repeats the stamp, so counting replies too would list it
    // twice.
    if (d.size() >= 32 && d[20] == 8) stamps.push_back(Read16(d, 28) | static_cast<uint32_t>(Read16(d, 30)) << 16);
  }
  EXPECT_EQ(stamps, std::vector<uint32_t>{ahead + 1});
  EXPECT_EQ(runStamps.Next(platform::TickCount()), ahead + 2);
}

TEST(IcmpExchange, ResponderModeFileTurnsAnswersOffAndOn) {
  auto peer = SilentPeer();
  const std::string modeFile = "/tmp/vorlind-icmp-mode-" + std::to_string(getpid());
  unlink(modeFile.c_str());
  // The mode file takes precedence over the "reply" given here, which applies again once the file
  // is gone. One responder serves all the steps and follows the file while it runs.
  auto responder = StartResponder(*peer, {"reply", "--mode-file", modeFile});
  TRecordingClient probe(PeerAddress, 300);
  const struct {
    const char* Mode;  // null: no file
    TEchoOutcome Outcome;
  } steps[] = {{nullptr, eoReply}, {"drop", eoNoReply}, {"ttl", eoTtlExpired},
               {"reply", eoReply}, {"drop", eoNoReply}, {nullptr, eoReply}};
  for (const auto& step : steps) {
    // The temporary stream is closed at the end of the statement, so the mode is in the file
    // before the exchange starts.
    if (step.Mode) std::ofstream(modeFile) << step.Mode << "\n";
    else unlink(modeFile.c_str());
    probe.Client.EchoOnce(ProbeText);
    EXPECT_EQ(probe.Client.LastReply().Outcome, step.Outcome) << (step.Mode ? step.Mode : "-");
  }
  unlink(modeFile.c_str());
}

// ---- Exchanges that raise ----------------------------------------------------------------

TEST(IcmpExchange, ParameterProblemRaisesAndLeavesTheStateAlone) {
  auto peer = SilentPeer();
  auto responder = StartResponder(*peer, {"problem"});
  {
    // The successful loopback exchange gives the client a known result and moves its counter to
    // 3490; the exchange that raises must change neither. The inner block destroys the client
    // before the final socket count.
    TRecordingClient probe("127.0.0.1");
    probe.Client.EchoOnce(ProbeText);
    const TReplyStatus before = probe.Client.LastReply();
    probe.Client.Host = PeerAddress;
    try {
      probe.Client.EchoOnce(ProbeText);
      ADD_FAILURE() << "no exception";
    } catch (const EIdIcmpException& e) {
      EXPECT_STREQ(e.what(), "Non-echo type response received");
    }
    ExpectSameReply(probe.Client.LastReply(), before);
    EXPECT_EQ(probe.Client.SequenceNumber(), 3490);
    EXPECT_EQ(probe.Replies.size(), 1u);
    EXPECT_EQ(RawSocketCount(), 1) << "an exchange that raises leaves its socket open";
  }
  EXPECT_EQ(RawSocketCount(), 0) << "destruction closes it";
}

TEST(IcmpExchange, FailuresBeforeTheWait) {
  const struct {
    const char* Host;
    // The code of a failed look-up depends on the resolver, so that case accepts a range instead
    // of a fixed text.
    const char* Message;  // exact, or null for a failed name look-up
    int SocketsLeftOpen;
  } cases[] = {
      {"no-such-host.invalid", nullptr, 0},  // fails before any socket exists
      {"203.0.113.9", "Socket Error # 10051\r\nNetwork is unreachable.", 1},  // no route
      {"2001:db8::9", "Socket Error # 10051\r\nNetwork is unreachable.", 1},
      {"fe80::9%no-such-if", "Socket Error # 11001\r\nHost not found.", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    TRecordingClient probe("127.0.0.1");
    probe.Client.EchoOnce(ProbeText);
    const TReplyStatus before = probe.Client.LastReply();
    probe.Client.Host = c.Host;
    try {
      probe.Client.EchoOnce(ProbeText);
      ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
      EXPECT_STREQ(e.ClassName(), "EIdSocketError");
      if (c.Message) {
        EXPECT_STREQ(e.what(), c.Message);
      } else {
        // 11001 to 11004 are the Winsock codes for failed name look-ups, from host not found to no
        // data.
        EXPECT_TRUE(e.LastError >= 11001 && e.LastError <= 11004) << e.LastError;
        EXPECT_EQ(e.Message, SocketErrorMessage(e.LastError));
      }
    }
    // Has to come before the exchange below, which closes a socket left open here.
    EXPECT_EQ(RawSocketCount(), c.SocketsLeftOpen);
    ExpectSameReply(probe.Client.LastReply(), before);
    EXPECT_EQ(probe.Client.SequenceNumber(), 3490);
    EXPECT_EQ(probe.Replies.size(), 1u);

    probe.Client.Host = "127.0.0.1";
    probe.Client.EchoOnce(ProbeText);
    // The failed exchange used up no sequence number, and the client works again without being
    // rebuilt.
    EXPECT_EQ(probe.Client.LastReply().Sequence, 3490);
    EXPECT_EQ(RawSocketCount(), 0);
  }
}

// Runs in a child without CAP_NET_RAW; the exit code tells what happened.
int ExchangeWithoutRawSocketRight(const char* host) {
  // The results are returned as codes because gtest failures recorded in a forked child do not
  // reach the parent's own test result.
  if (!DropRawSocketRight()) return 10;
  TIdIcmpClient client(platform::SystemClock());
  client.Host = host;
  bool fired = false;
  client.OnReply = [&](TIdIcmpClient&, const TReplyStatus&) { fired = true; };
  try {
    client.EchoOnce(ProbeText);
    return 11;
  } catch (const EIdInvalidSocket& e) {
    if (std::string(e.what()) != "Cannot allocate socket.") return 12;
    if (std::string(e.ClassName()) != "EIdInvalidSocket") return 13;
  } catch (...) {
    return 14;
  }
  // An exchange that fails to get its socket neither reports a reply nor advances the counter from
  // its starting value.
  if (fired || client.SequenceNumber() != 3489) return 15;
  return 0;
}

TEST(IcmpExchange, WithoutRawSocketRightCannotAllocateSocket) {
  // In a new network namespace Linux grants ICMP datagram sockets to no group by default, so the
  // client's substitute for a raw socket is refused as well.
  for (const char* host : {"127.0.0.1", "::1"}) {
    const pid_t child = fork();
    // The right is dropped in a child because the process cannot take it back, and later cases
    // need it. _exit keeps the child from running the parent's exit handlers and the remaining
    // tests.
    if (child == 0) _exit(ExchangeWithoutRawSocketRight(host));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to interpret.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << host << ": 10 capset failed, 11 no exception, 12 message, 13 class, "
        << "14 other exception, 15 OnReply or sequence";
  }
}

}  // namespace
