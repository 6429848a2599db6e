// An exchange with a dotted address, "LOCALHOST" or an IPv6 address takes no
// memory from the heap, on a raw socket and on the ICMP datagram socket that
// replaces it without the right to raw ones: every global operator new of
// this program is counted.
#include <gtest/gtest.h>

#include <string>

#include "FailingAllocator.h"
#include "IdIcmpClient.h"
// Linux's ICMP datagram socket, and fork, are POSIX's alone; the Windows
// build runs the other cases.
#ifndef _WIN32
#include <sys/wait.h>

#include "Process.h"
#include "RawSocketRight.h"
#endif

namespace {

struct TAllocationCase {
  const char* Host;
  const char* Source;
};

void ExpectNoAllocation(const TAllocationCase& c) {
  SCOPED_TRACE(c.Host);
  const std::string probeText(96, '7');
  TIdIcmpClient client(platform::SystemClock());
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

#ifndef _WIN32
// In a child without CAP_NET_RAW, in a namespace that grants ICMP datagram
// sockets to its group; the exit code is the count of failed expectations.
TEST(IcmpAllocation, ExchangeOnADatagramSocketAllocatesNothing) {
  ASSERT_EQ(Shell("sysctl -q -w net.ipv4.ping_group_range='0 0'"), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (!DropRawSocketRight()) _exit(100);
    ExpectNoAllocation({"127.0.0.1", "127.0.0.1"});
    ExpectNoAllocation({"::1", "::1"});
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above; 100: capset failed";
}
#endif

}  // namespace
