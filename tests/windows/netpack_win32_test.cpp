// The network pack over Winsock, on real sockets in the private network
// namespace of wine-run.sh: loopback, and one adapter with 198.51.100.1/24
// whose far end answers nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdException.h"
#include "IdIcmpClient.h"
#include "IdStack.h"
#include "IdUDPClient.h"
#include "WinTestSupport.h"
#include "Zelk32.h"

#include <winsock2.h>

namespace {

std::string Dotted(const TIdIPv4& address) { return TIdStack::InAddrToString(address.Bytes); }

// The mixed case shows that the local name is recognised whatever its capitals.
TEST(Stack, LocalNamesAndDottedAddressesNeedNoLookup) {
  const TIdStack stack;
  EXPECT_EQ(Dotted(stack.ResolveHost("LocalHost")), "127.0.0.1");
  EXPECT_EQ(Dotted(stack.ResolveHost("198.51.100.7")), "198.51.100.7");
}

TEST(Stack, IPv6TargetsNeedNoLookup) {
  const TIdStack stack;
  const TIdSocketAddress loopback = stack.ResolveTarget("::1");
  EXPECT_EQ(loopback.Version, TIdIPVersion::IPv6);
  EXPECT_EQ(TIdStack::In6AddrToString(loopback.IPv6.Bytes), "::1");
  // The number after the percent sign goes to ScopeId. The text is made from the address bytes
  // alone, so it comes back without the scope and in lower case.
  const TIdSocketAddress scoped = stack.ResolveTarget("FE80::1%7");
  EXPECT_EQ(TIdStack::In6AddrToString(scoped.IPv6.Bytes), "fe80::1");
  EXPECT_EQ(scoped.IPv6.ScopeId, 7u);
  EXPECT_EQ(stack.ResolveTarget("LocalHost").Version, TIdIPVersion::IPv4);
}

TEST(Stack, ANameThatDoesNotResolveRaisesTheSystemsNumber) {
  const TIdStack stack;
  try {
    stack.ResolveHost("no-such-host.invalid");
    // FAIL returns from the test and throws nothing, so the handler below sees only what
    // ResolveHost raised.
    FAIL() << "resolved";
  } catch (const EIdSocketError& failure) {
    // No name server answers in the namespace: 11002, or 11001 elsewhere.
    EXPECT_TRUE(failure.LastError == 11001 || failure.LastError == 11002) << failure.LastError;
    EXPECT_EQ(failure.Message, SocketErrorMessage(failure.LastError));
    EXPECT_NE(SocketErrorText(failure.LastError), "");
  }
}

TEST(Stack, LocalAddressesAreWhatTheHostNameResolvesTo) {
  // Exactly one entry: the adapter's address, without loopback.
  EXPECT_EQ(TIdStack().LocalAddresses(), std::vector<std::string>{"198.51.100.1"});
}

TEST(UdpClient, SendsTheBytesUnchanged) {
  TWinUdpListener listener(1514, "127.0.0.1");
  TIdUDPClient client;
  client.Host = "127.0.0.1";
  client.Port = 1514;
  // The length is given because of the NUL, at which the string would otherwise stop after 5 of
  // its 8 bytes. The others are line ends and values that text handling tends to change.
  const std::string bytes("a\r\nb\n\0\xff\x1a", 8);
  client.Send(bytes);
  const std::vector<TWinDatagram> got = listener.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, bytes);
}

// Takes the client by reference, so its settings and socket carry over from one check to the next.
// An exception of another type passes through and fails the calling test.
void ExpectSocketError(TIdUDPClient& client, int lastError, const std::string& message) {
  try {
    client.Send("x");
    ADD_FAILURE() << "sent to " << client.Host;
  } catch (const EIdSocketError& failure) {
    EXPECT_EQ(failure.LastError, lastError);
    EXPECT_EQ(failure.Message, message);
  }
}

TEST(UdpClient, FailuresCarryTheSystemsNumbers) {
  TIdUDPClient client;
  client.Port = 1514;
  client.Host = "203.0.113.9";
  ExpectSocketError(client, 10051, "Socket Error # 10051\r\nNetwork is unreachable.");
  client.Host = "127.0.0.1";
  // An IPv4 datagram carries at most 65507 bytes of data. The target is loopback, so a missing
  // route cannot be the cause, and the failure has its own exception type.
  EXPECT_THROW(client.Send(std::string(70000, 'x')), EIdPackageSizeTooBig);
  client.SetActive(false);
  client.Binding().IP = "198.51.100.1";
  client.Binding().Bind();
  client.Host = "255.255.255.255";
  // 10013 is WSAEACCES, which Winsock gives when a socket without SO_BROADCAST sends to the
  // broadcast address.
  ExpectSocketError(client, 10013, "Socket Error # 10013\r\nAccess denied.");
}

TEST(Stack, CheckRaisesTheLastSocketErrorForMinusOneOnly) {
  for (const int lastError : {WSAENETUNREACH, WSAEMSGSIZE, WSAEACCES, WSAEHOSTUNREACH}) {
    // The last error belongs to the thread and can be set by hand, so no real failure is needed;
    // no other socket call may come between this and the check.
    WSASetLastError(lastError);
    try {
      TIdStack::CheckForSocketError(-1);
      ADD_FAILURE() << "no exception for " << lastError;
    } catch (const EIdSocketError& failure) {
      EXPECT_EQ(failure.LastError, lastError);
      EXPECT_EQ(failure.Message, SocketErrorMessage(lastError));
    }
  }
  // An error number is left waiting on purpose: 0 and -2 must still come back unchanged, as only
  // -1 means failure.
  WSASetLastError(WSAENETUNREACH);
  EXPECT_EQ(TIdStack::CheckForSocketError(0), 0);
  EXPECT_EQ(TIdStack::CheckForSocketError(-2), -2);
}

// GlobalSettings is shared by the whole program. TearDown resets it while Folder still exists, so
// later tests do not inherit a path to a deleted folder.
class Zelk32Senders : public ::testing::Test {
 protected:
  void SetUp() override {
    GlobalSettings.SelfName = "VORLIND";
    GlobalSettings.ExceptionFolder = Folder.Path + "\\";
  }
  void TearDown() override { GlobalSettings = tGlobalSettings{}; }

  TWinScratchFolder Folder;
};

TEST_F(Zelk32Senders, BroadcastGoesOutFromTheAdaptersAddress) {
  // Bound to all addresses, so that the broadcast reaches it.
  TWinUdpListener listener(1514);
  EXPECT_EQ(BroadcastUDPPacket("notice", 1514, 0, ""), 0);
  const std::vector<TWinDatagram> got = listener.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, "notice");
  EXPECT_EQ(got[0].SourceAddress, "198.51.100.1");
}

TEST_F(Zelk32Senders, AnUnreachableNetworkIsNotReported) {
  // Both failures return -2, so the folder tells them apart: the missing route leaves no report,
  // the unresolved name leaves one.
  EXPECT_EQ(UniticastUDPPacket("x", "203.0.113.9", 1514), -2);
  EXPECT_TRUE(Folder.Entries().empty());
  EXPECT_EQ(UniticastUDPPacket("x", "no-such-host.invalid", 1514), -2);
  EXPECT_EQ(Folder.Entries().size(), 1u) << "other failures are reported";
}

TEST(IcmpClient, LoopbackAnswers) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = "127.0.0.1";
  client.EchoOnce(std::string(96, '7'), 0);
  const TReplyStatus reply = client.LastReply();
  EXPECT_EQ(reply.Outcome, eoReply);
  EXPECT_EQ(reply.ByteCount, 72);
  EXPECT_EQ(reply.SourceAddress, "127.0.0.1");
}

TEST(IcmpClient, IPv6LoopbackAnswers) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = "::1";
  client.EchoOnce(std::string(96, '7'), 0);
  const TReplyStatus reply = client.LastReply();
  EXPECT_EQ(reply.Outcome, eoReply);
  EXPECT_EQ(reply.ByteCount, 92);
  EXPECT_EQ(reply.SourceAddress, "::1");
}

TEST(IcmpClient, AnUnreachableIPv6NetworkFailsTheSend) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = "2001:db8::9";
  try {
    client.EchoOnce("x", 0);
    FAIL() << "sent";
  } catch (const EIdSocketError& failure) {
    EXPECT_EQ(failure.LastError, 10051);
  }
}

TEST(IcmpClient, AHostThatDoesNotAnswerTimesOut) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = "198.51.100.2";
  client.ReceiveTimeout = 300;
  client.EchoOnce("x", 0);
  EXPECT_EQ(client.LastReply().Outcome, eoNoReply);
  EXPECT_GE(client.LastReply().RoundTripMs, 250u);
  EXPECT_LT(client.LastReply().RoundTripMs, 2000u);
}

TEST(IcmpClient, AnUnreachableNetworkFailsTheSend) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = "203.0.113.9";
  try {
    client.EchoOnce("x", 0);
    FAIL() << "sent";
  } catch (const EIdSocketError& failure) {
    EXPECT_EQ(failure.LastError, 10051);
  }
}

}  // namespace
