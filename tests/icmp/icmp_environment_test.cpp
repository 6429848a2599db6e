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

}  // namespace
