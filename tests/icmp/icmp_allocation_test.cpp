// An exchange with a dotted address, "LOCALHOST" or an IPv6 address takes no
// memory from the heap: every global operator new of this program is counted.
#include <gtest/gtest.h>

#include <string>

#include "FailingAllocator.h"
#include "IdIcmpClient.h"

namespace {

struct TAllocationCase {
  const char* Host;
  const char* Source;
};

void ExpectNoAllocation(const TAllocationCase& c) {
  SCOPED_TRACE(c.Host);
  const std::string probeText(96, '7');
  TIdIcmpClient client;
  client.Host = c.Host;
  int replies = 0;
  client.OnReply = [&replies](TIdIcmpClient&, const TReplyStatus&) { ++replies; };
  failingalloc::Count();
  client.EchoOnce(probeText);
  EXPECT_EQ(failingalloc::Disarm(), 0u);
  EXPECT_EQ(client.LastReply().Outcome, eoReply);
  EXPECT_EQ(client.LastReply().SourceAddress, c.Source);
  EXPECT_EQ(replies, 1);
}

TEST(IcmpAllocation, ExchangeAllocatesNothing) {
  for (const TAllocationCase& c :
       {TAllocationCase{"127.0.0.1", "127.0.0.1"}, TAllocationCase{"LOCALHOST", "127.0.0.1"}}) {
    ExpectNoAllocation(c);
  }
}

TEST(IcmpAllocation, IPv6ExchangeAllocatesNothing) { ExpectNoAllocation({"::1", "::1"}); }

}  // namespace
