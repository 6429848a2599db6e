// The 32-bit tick counter wraps after about 49.7 days. A wait or a round
// trip that spans the wrap still measures the milliseconds that passed.
#include <gtest/gtest.h>

#include <vector>

#include "../icmp/FakeEchoEnvironment.h"
#include "IdIcmpClient.h"

namespace {

const std::string ProbeText(96, '7');

// 2 s before the wrap of the counter.
constexpr uint32_t BeforeTheWrap = 0xFFFFFFFF - 1999;

TEST(TickDifference, CountsAWrapOfTheCounterAsOne) {
  const struct {
    uint32_t Start, Now, Difference;
  } cases[] = {
      {100, 100, 0},
      {100, 5100, 5000},
      {0xFFFFFFFF, 0, 1},
      {0xFFFFFFFF, 4999, 5000},
      {0xFFFFF000, 0x00000388, 0x1388},  // 4096 ms before the wrap, 904 after it
      {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF},
      {1, 0, 0xFFFFFFFF},                 // a whole cycle less one millisecond
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TickDifference(c.Start, c.Now), c.Difference) << c.Start << " to " << c.Now;
  }
}

// A 5000 ms wait in which only other programs' echo replies arrive: each
// receive waits for what is left of the 5000 ms since the start, and the
// wait ends with no reply 5000 ms after it began, neither at the wrap nor
// never.
TEST(EchoWaitAcrossTheWrap, EndsFiveSecondsAfterItsStart) {
  const struct {
    const char* Name;
    uint32_t Start;
    std::vector<uint32_t> Foreign;  // the ticks at which foreign packets arrive
    std::vector<int> Timeouts;      // of the receives, in order
    uint32_t End;
  } cases[] = {
      {"foreign packets on both sides of the wrap", BeforeTheWrap,
       {BeforeTheWrap + 1000, 0xFFFFFFFF, 0, 2000, 2999}, {5000, 4000, 3001, 3000, 1000, 1}, 3000},
      {"one foreign packet at the wrap", BeforeTheWrap, {0}, {5000, 3000}, 3000},
      {"the last foreign packet at the deadline", BeforeTheWrap, {1000, 3000}, {5000, 2000}, 3000},
      {"nothing at all, from 1 ms before the wrap", 0xFFFFFFFF, {}, {5000}, 4999},
      {"far from the wrap", 1000, {2000, 3500}, {5000, 4000, 2500}, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeEchoEnvironment environment(c.Start);
    for (uint32_t tick : c.Foreign) environment.Arrivals.push_back({tick, ForeignAnswerTo});
    TIdIcmpClient client(environment);
    client.Host = "10.0.0.2";
    ASSERT_NO_THROW(client.EchoOnce(ProbeText));
    EXPECT_EQ(environment.Timeouts, c.Timeouts);
    EXPECT_EQ(environment.Ticks(), c.End);
    const TReplyStatus& reply = client.LastReply();
    EXPECT_EQ(reply.Outcome, eoNoReply);
    EXPECT_EQ(reply.Sequence, 3489);
    EXPECT_EQ(reply.RoundTripMs, 5000u);
    EXPECT_EQ(environment.Filters.size(), c.Foreign.empty() ? 0u : 1u);
    EXPECT_EQ(environment.Closes, 1);
  }
}

// The round trip runs from just before the send to the end of the wait.
TEST(EchoWaitAcrossTheWrap, RoundTripIsTheMillisecondsThatPassed) {
  const struct {
    const char* Name;
    uint32_t Start;
    uint32_t SendMs;
    std::vector<uint32_t> Foreign;
    uint32_t Answer;  // the tick at which the answer arrives
    uint32_t RoundTripMs;
  } cases[] = {
      {"the answer 100 ms after the wrap", 0xFFFFFFFF - 99, 0, {}, 100, 200},
      {"a send that spans the wrap", 0xFFFFFFFF - 9, 20, {}, 30, 40},
      {"foreign packets on both sides of the wrap first", 0xFFFFFFFF - 999, 0, {0xFFFFFFFF, 500},
       1200, 2200},
      {"the answer 1 ms before the wait runs out", BeforeTheWrap, 0, {0}, 2999, 4999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeEchoEnvironment environment(c.Start);
    environment.SendMs = c.SendMs;
    for (uint32_t tick : c.Foreign) environment.Arrivals.push_back({tick, ForeignAnswerTo});
    environment.Arrivals.push_back({c.Answer, AnswerTo});
    TIdIcmpClient client(environment);
    client.Host = "10.0.0.2";
    ASSERT_NO_THROW(client.EchoOnce(ProbeText));
    const TReplyStatus& reply = client.LastReply();
    EXPECT_EQ(reply.Outcome, eoReply);
    EXPECT_EQ(reply.ByteCount, 72);
    EXPECT_EQ(reply.SourceAddress, "192.0.2.1");
    EXPECT_EQ(reply.RoundTripMs, c.RoundTripMs);
    EXPECT_EQ(environment.Ticks(), c.Answer);
  }
}

}  // namespace
