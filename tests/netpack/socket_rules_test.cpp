// The pack's own rules above the system's calls: which host texts need no
// look-up, which local addresses a binding takes, and a datagram too long.
#include <gtest/gtest.h>

#include <string>

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdStack.h"
#include "IdUDPClient.h"

namespace {

TEST(SocketRules, HostTextsThatNeedNoLookUp) {
  const struct {
    const char* Host;
    const char* Address;
  } cases[] = {
      {"localhost", "127.0.0.1"},
      {"LOCALHOST", "127.0.0.1"},
      {"LocalHost", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},
      {"010.001.0.255", "10.1.0.255"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
  };
  const TIdStack stack;
  for (const auto& c : cases) {
    EXPECT_EQ(TIdStack::TInAddrToString(stack.ResolveHost(c.Host).Bytes), c.Address) << c.Host;
  }
}

TEST(SocketRules, DottedTextsOfFourNumbersUpTo255Only) {
  for (const char* text : {"1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "256.1.2.3", "1.2.3.4567",
                           "0001.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1.2.3.-4", "a.b.c.d", ""}) {
    TIdIPv4 address;
    EXPECT_FALSE(ParseDottedIPv4(text, address)) << '"' << text << '"';
  }
}

TEST(SocketRules, ALocalAddressThatIsNoDottedTextCannotBeAssigned) {
  for (const char* ip : {"10.0.0.300", "localhost", "1.2.3"}) {
    TIdUDPClient client;
    client.Binding().IP = ip;
    try {
      client.Binding().Bind();
      ADD_FAILURE() << "bound to " << ip;
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError, 10049) << ip;
      EXPECT_STREQ(e.what(), "Socket Error # 10049\r\nCannot assign requested address.") << ip;
    }
  }
  TIdUDPClient client;
  client.Binding().IP = "127.0.0.1";
  EXPECT_NO_THROW(client.Binding().Bind());
}

TEST(SocketRules, ADatagramTooLongIsPackageSizeTooBig) {
  TIdUDPClient client;
  try {
    client.Send("127.0.0.1", 9, std::string(70000, 'x'));
    ADD_FAILURE() << "sent";
  } catch (const EIdPackageSizeTooBig& e) {
    EXPECT_STREQ(e.what(), "Package Size Too Big.");
  }
}

}  // namespace
