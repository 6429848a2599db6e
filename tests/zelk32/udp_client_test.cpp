// The UDP client of the network pack, in the test's private network
// namespace (only loopback is up there).
#include <gtest/gtest.h>

#include "IdException.h"
#include "IdUDPClient.h"
#include "UdpListener.h"

namespace {

// Fails the test when the send goes through. An exception of a different type isn't caught here,
// so it fails the calling test as well.
void ExpectSocketError(TIdUDPClient& client, int lastError, const std::string& message) {
  try {
    client.Send("x");
    ADD_FAILURE() << "sent to " << client.Host;
  } catch (const EIdSocketError& failure) {
    EXPECT_EQ(failure.LastError, lastError);
    EXPECT_EQ(failure.Message, message);
  }
}

TEST(UdpClient, BindingOpensASocketThatActiveFalseDiscards) {
  TIdUDPClient client;
  EXPECT_FALSE(client.Active());
  EXPECT_FALSE(client.BroadcastEnabled());
  TIdSocketHandle& binding = client.Binding();
  EXPECT_TRUE(client.Active());
  // The second call must return the handle already opened, since callers set IP through one call
  // and bind through the next.
  EXPECT_EQ(&client.Binding(), &binding);
  client.SetActive(false);
  EXPECT_FALSE(client.Active());
  client.SetActive(false);
  client.SetActive(true);
  EXPECT_TRUE(client.Active());
}

TEST(UdpClient, BroadcastFromABoundAddressAndSystemChosenPort) {
  TUdpListener listener(1514);
  TIdUDPClient client;
  TIdSocketHandle& binding = client.Binding();
  binding.IP = "127.0.0.1";
  binding.Bind();
  client.Broadcast("one", 1514);
  // The port stays 0 in the handle even after binding; the one chosen by the system shows only in
  // the received datagram.
  EXPECT_EQ(binding.Port, 0);
  const std::vector<TDatagram> got = listener.Collect();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, "one");
  EXPECT_EQ(got[0].SourceAddress, "127.0.0.1");
  EXPECT_NE(got[0].SourcePort, 0);
  EXPECT_EQ(got[0].DestinationAddress, "255.255.255.255");
}

TEST(UdpClient, BroadcastPermissionLastsForThatSendOnly) {
  TUdpListener listener(1514);
  TIdUDPClient client;
  client.Binding().IP = "127.0.0.1";
  client.Binding().Bind();
  client.Broadcast("one", 1514);
  client.Host = "255.255.255.255";
  client.Port = 1514;
  // Broadcast allowed the broadcast address for its own send and withdrew that afterwards, so a
  // plain send there is refused. The numbers are Winsock codes, here 10013 for access denied.
  ExpectSocketError(client, 10013, "Socket Error # 10013\r\nAccess denied.");
  client.SetBroadcastEnabled(true);
  client.Send("two");
  // These are "one" and "two"; the refused "x" in between never left.
  EXPECT_EQ(listener.Collect().size(), 2u);
}

TEST(UdpClient, PlainSendFailuresCarrySocketErrorTexts) {
  TIdUDPClient client;
  client.Port = 514;
  client.Host = "203.0.113.9";
  ExpectSocketError(client, 10051, "Socket Error # 10051\r\nNetwork is unreachable.");
  // Closes the socket opened by the failed send, so that the last check can tell whether the next
  // send opened one.
  client.SetActive(false);
  client.Host = "no-such-host.invalid";
  EXPECT_THROW(client.Send("x"), EIdSocketError);
  EXPECT_FALSE(client.Active());  // the name is resolved before a socket is opened
}

}  // namespace
