// Echo exchanges through a fake environment: what the client takes from its
// tick counter, process id and socket, and what it does with the socket.
#include <gtest/gtest.h>

#include "FakeEchoEnvironment.h"
#include "IdIcmpClient.h"

namespace {

const std::string ProbeText(96, '7');

uint32_t Read32(const TBytes& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// The identifier is the low half of the process id and the stamp the tick
// reading at the build, both least significant byte first.
TEST(EchoEnvironment, TheRequestCarriesItsProcessIdAndTicks) {
  TFakeEchoEnvironment environment(0x89ABCDEF);
  environment.Arrivals.push_back({0x89ABCDEF + 7, AnswerTo});
  TIdIcmpClient client(environment);
  client.Host = "10.0.0.2";
  client.EchoOnce(ProbeText);
  ASSERT_EQ(environment.Requests.size(), 1u);
  const TBytes& request = environment.Requests[0];
  ASSERT_EQ(request.size(), 52u);
  EXPECT_EQ(request[4], 0xEE);
  EXPECT_EQ(request[5], 0xFF);
  EXPECT_EQ(Read32(request, 8), 0x89ABCDEFu);
  EXPECT_EQ(environment.Hosts, std::vector<std::string>{"10.0.0.2:0"});
  EXPECT_EQ(client.LastReply().Outcome, eoReply);
  EXPECT_EQ(client.LastReply().RoundTripMs, 7u);
}

// The foreign-echo filter is attached once, after the first packet that is
// not the client's; the socket is closed once per completed exchange and
// left open by one that raises.
TEST(EchoEnvironment, FilterAndClose) {
  const struct {
    const char* Name;
    std::vector<TScriptedArrival> Arrivals;
    size_t Filters;
    int Closes;
    bool bRaises;
  } cases[] = {
      {"the answer first", {{10, AnswerTo}}, 0, 1, false},
      {"nothing", {}, 0, 1, false},
      {"three foreign packets, then the answer",
       {{10, ForeignAnswerTo}, {20, ForeignAnswerTo}, {30, ForeignAnswerTo}, {40, AnswerTo}},
       1, 1, false},
      {"a foreign packet, then too few bytes",
       {{10, ForeignAnswerTo}, {20, [](const TBytes&) { return TBytes(27, 0x45); }}}, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeEchoEnvironment environment(0);
    environment.Arrivals.assign(c.Arrivals.begin(), c.Arrivals.end());
    TIdIcmpClient client(environment);
    int replies = 0;
    client.OnReply = [&replies](TIdIcmpClient&, const TReplyStatus&) { ++replies; };
    if (c.bRaises) {
      EXPECT_THROW(client.EchoOnce(ProbeText), EIdIcmpException);
    } else {
      client.EchoOnce(ProbeText);
    }
    EXPECT_EQ(environment.Filters, std::vector<uint16_t>(c.Filters, 0xFFEE));
    EXPECT_EQ(environment.Closes, c.Closes);
    EXPECT_EQ(replies, c.Closes);
    EXPECT_EQ(client.SequenceNumber(), c.bRaises ? 3489 : 3490);
  }
}

// An IPv6 target: the request goes to its address with type 128 and the
// checksum left to the system; the answer is read as an ICMPv6 message
// with the sender and hop limit the system tells.
TEST(EchoEnvironment, AnIPv6TargetIsProbedOverIcmpv6) {
  const struct {
    const char* Host;
    const char* Address;
  } cases[] = {
      {"2001:db8::2", "2001:db8::2"},
      {"fe80::2%7", "fe80::2"},
      {"v6only.test", "2001:db8::9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Host);
    TFakeEchoEnvironment environment(1000);
    TIdSocketAddress v6only;
    v6only.Version = TIdIPVersion::IPv6;
    v6only.IPv6.Bytes[0] = 0x20, v6only.IPv6.Bytes[1] = 0x01, v6only.IPv6.Bytes[2] = 0x0d;
    v6only.IPv6.Bytes[3] = 0xb8, v6only.IPv6.Bytes[15] = 9;
    environment.Names = {{"v6only.test", v6only}};
    environment.Meta.Sender.Bytes[15] = 2;
    environment.Meta.HopLimit = 64;
    environment.Arrivals.push_back({1000 + 3, Icmpv6ForeignAnswerTo});
    environment.Arrivals.push_back({1000 + 5, Icmpv6AnswerTo});
    TIdIcmpClient client(environment);
    client.Host = c.Host;
    client.EchoOnce(ProbeText);
    ASSERT_EQ(environment.Targets.size(), 1u);
    EXPECT_EQ(environment.Targets[0].Version, TIdIPVersion::IPv6);
    EXPECT_EQ(TIdStack::In6AddrToString(environment.Targets[0].IPv6.Bytes), c.Address);
    const TBytes& request = environment.Requests[0];
    ASSERT_EQ(request.size(), 52u);
    EXPECT_EQ(request[0], 128);
    EXPECT_EQ(request[2] | request[3], 0);
    EXPECT_EQ(Read32(request, 8), 1000u);
    const TReplyStatus& reply = client.LastReply();
    EXPECT_EQ(reply.Outcome, eoReply);
    EXPECT_EQ(reply.IcmpType, 129);
    EXPECT_EQ(reply.ByteCount, 92);
    EXPECT_EQ(reply.SourceAddress, "::2");
    EXPECT_EQ(reply.IpTtl, 64);
    EXPECT_EQ(reply.RoundTripMs, 5u);
    EXPECT_EQ(environment.Filters, std::vector<uint16_t>{0xFFEE});
  }
}

// Names with an IPv4 address and IPv4 texts stay on ICMP.
TEST(EchoEnvironment, AnIPv4TargetStaysOnIcmp) {
  for (const char* host : {"10.0.0.2", "LocalHost", "dual.test"}) {
    SCOPED_TRACE(host);
    TFakeEchoEnvironment environment(0);
    TIdSocketAddress dual;
    dual.IPv4 = {{10, 0, 0, 3}};
    environment.Names = {{"dual.test", dual}};
    environment.Arrivals.push_back({4, AnswerTo});
    TIdIcmpClient client(environment);
    client.Host = host;
    client.EchoOnce(ProbeText);
    ASSERT_EQ(environment.Targets.size(), 1u);
    EXPECT_EQ(environment.Targets[0].Version, TIdIPVersion::IPv4);
    EXPECT_EQ(environment.Requests[0][0], 8);
    EXPECT_EQ(client.LastReply().ByteCount, 72);
    EXPECT_EQ(client.LastReply().SourceAddress, "192.0.2.1");
  }
}

// A target that does not resolve fails before anything is sent.
TEST(EchoEnvironment, AnUnknownZoneFailsBeforeTheSend) {
  TFakeEchoEnvironment environment(0);
  TIdIcmpClient client(environment);
  client.Host = "fe80::1%nosuch0";
  EXPECT_THROW(client.EchoOnce(ProbeText), EIdSocketError);
  EXPECT_TRUE(environment.Requests.empty());
}

}  // namespace
