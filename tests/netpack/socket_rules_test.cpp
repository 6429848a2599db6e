// The pack's own rules above the system's calls: which host texts need no
// look-up, which local addresses a binding takes, and a datagram too long.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
    EXPECT_EQ(TIdStack::InAddrToString(stack.ResolveHost(c.Host).Bytes), c.Address) << c.Host;
  }
}

TEST(SocketRules, DottedTextsOfFourNumbersUpTo255Only) {
  for (const char* text : {"1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "256.1.2.3", "1.2.3.4567",
                           "0001.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1.2.3.-4", "a.b.c.d", ""}) {
    TIdIPv4 address;
    EXPECT_FALSE(ParseDottedIPv4(text, address)) << '"' << text << '"';
  }
}

std::string TargetText(const TIdSocketAddress& target) {
  if (target.Version == TIdIPVersion::IPv4)
    return "v4 " + TIdStack::InAddrToString(target.IPv4.Bytes);
  return "v6 " + TIdStack::In6AddrToString(target.IPv6.Bytes) + " scope " +
         std::to_string(target.IPv6.ScopeId);
}

// Echo targets that need no look-up: IPv4 as before, IPv6 literals with
// their zone as a number or as the name of an interface (lo is 1 in a
// fresh network namespace).
TEST(SocketRules, EchoTargetsThatNeedNoLookUp) {
  const struct {
    const char* Host;
    const char* Target;
  } cases[] = {
      {"LOCALHOST", "v4 127.0.0.1"},
      {"localhost", "v4 127.0.0.1"},
      {"010.001.0.255", "v4 10.1.0.255"},
      {"::1", "v6 ::1 scope 0"},
      {"::", "v6 :: scope 0"},
      {"2001:DB8:0:0:0:0:0:1", "v6 2001:db8::1 scope 0"},
      {"2001:db8::10.1.2.3", "v6 2001:db8::a01:203 scope 0"},
      {"::ffff:10.1.2.3", "v6 ::ffff:10.1.2.3 scope 0"},
      {"fe80::1%1", "v6 fe80::1 scope 1"},
      {"fe80::1%4294967295", "v6 fe80::1 scope 4294967295"},
  };
  const TIdStack stack;
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(TargetText(stack.ResolveTarget(c.Host)), c.Target) << c.Host;
    } catch (const EIdSocketError& e) {
      ADD_FAILURE() << c.Host << ": " << e.what();
    }
  }
}

// What is neither an address nor a known zone is host not found, as a
// name that the system cannot look up (the namespace has no name server
// and no such names in its hosts file).
TEST(SocketRules, EchoTargetsThatAreNotFound) {
  for (const char* host : {"fe80::1%nosuch0", "fe80::1%", "::1%4294967296", "1:2:3:4:5:6:7:8:9",
                           "2001:db8:::1", "no-such-host.invalid"}) {
    try {
      TIdStack().ResolveTarget(host);
      ADD_FAILURE() << "resolved " << host;
    } catch (const EIdSocketError& e) {
      EXPECT_GE(e.LastError, 11001) << host;
      EXPECT_LE(e.LastError, 11004) << host;
    }
  }
  try {
    TIdStack().ResolveTarget("fe80::1%nosuch0");
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError, 11001);
    EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
  }
}

// What the system's own names and look-up decide: an interface name as a
// zone (lo is 1 in a fresh network namespace), and an address in brackets,
// which is no host name to Linux's look-up.
TEST(SocketRules, EchoTargetsOfTheSystemsNaming) {
  const TIdStack stack;
  EXPECT_EQ(TargetText(stack.ResolveTarget("fe80::1%lo")), "v6 fe80::1 scope 1");
  EXPECT_THROW(stack.ResolveTarget("[::1]"), EIdSocketError);
}

// A name that the hosts file gives IPv6 addresses alone is probed over
// IPv6 without a look-up; one that it gives an IPv4 address too, or does
// not list, is looked up.
TEST(SocketRules, NamesThatTheHostsFileGivesIPv6Alone) {
  const std::string hosts =
      "127.0.0.1 localhost\n::1 localhost ip6-localhost\n"
      "2001:db8::5\tv6.test  Alias6 # a comment\n"
      "2001:db8::6 v6.test\n"
      "10.1.1.2 dual.test\n2001:db8::7 dual.test\r\n"
      "2001:db8::8 late.test\n10.1.1.3 late.test\n"
      "fe80::1%1 scoped.test\n"
      "::1 loop.test\n2001:db8::11 loop.test\n"
      "fe80::1%no-such-link unknownzone.test\n"
      "# 2001:db8::9 commented.test\n"
      "2001:db8::10 #v6.comment\n"
      "v6name.test\n";
  const struct {
    const char* Name;
    bool bIPv6Only;
    const char* Address;
  } cases[] = {
      {"v6.test", true, "v6 2001:db8::5 scope 0"},
      {"V6.TEST", true, "v6 2001:db8::5 scope 0"},
      {"alias6", true, "v6 2001:db8::5 scope 0"},
      {"ip6-localhost", false, ""},  // the system's IPv4 look-up gives it 127.0.0.1
      {"scoped.test", true, "v6 fe80::1 scope 1"},
      {"localhost", false, ""},
      {"loop.test", false, ""},
      {"dual.test", false, ""},
      {"late.test", false, ""},
      {"unknownzone.test", false, ""},
      {"commented.test", false, ""},
      {"v6.comment", false, ""},
      {"v6name.test", false, ""},
      {"other.test", false, ""},
      {"v6", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIdSocketAddress target;
    target.Version = TIdIPVersion::IPv6;
    EXPECT_EQ(HostsGiveIPv6Only(hosts, c.Name, target.IPv6), c.bIPv6Only);
    if (c.bIPv6Only) {
      EXPECT_EQ(TargetText(target), c.Address);
    }
  }
}

// The standard text form: lower case, no leading zeros, the first longest
// run of two or more zero groups shortened, a single zero group kept.
TEST(SocketRules, IPv6AddressTexts) {
  const struct {
    std::vector<uint16_t> Groups;
    const char* Text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0x2001, 0, 0, 1, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {{0x2001, 0xDB8, 0xABCD, 0x12, 0, 0, 0xF00, 0xFFFF}, "2001:db8:abcd:12::f00:ffff"},
      {{0xfe80, 0, 0, 0, 0x200, 0x5eff, 0xfe00, 0x5301}, "fe80::200:5eff:fe00:5301"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "1:2:3:4:5:6:7:8"},
      {{0, 1, 0, 1, 0, 1, 0, 1}, "0:1:0:1:0:1:0:1"},
      {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {{0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203}, "::ffff:10.1.2.3"},
      {{0, 0, 0, 0, 0, 0xfffe, 0x0a01, 0x0203}, "::fffe:a01:203"},
  };
  for (const auto& c : cases) {
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(c.Groups[i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(c.Groups[i]);
    }
    EXPECT_EQ(TIdStack::In6AddrToString(bytes), c.Text);
  }
}

// A zone by its interface's number: the same on every system.
TEST(SocketRules, AddressTextsOfEitherFamily) {
  const TIdStack stack;
  EXPECT_EQ(TIdStack::AddressToString(stack.ResolveTarget("10.1.2.3")), "10.1.2.3");
  EXPECT_EQ(TIdStack::AddressToString(stack.ResolveTarget("2001:DB8:0::2")), "2001:db8::2");
  TIdSocketAddress scoped = stack.ResolveTarget("fe80::1");
  scoped.IPv6.ScopeId = 7;
  EXPECT_EQ(TIdStack::AddressToString(scoped), "fe80::1%7");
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

// POSIX's list; Windows' (what the computer's name resolves to) is tested
// with the Windows build's own tests.
#ifndef _WIN32
namespace {

// The namespace the test runs in has only loopback up; a dummy link's
// address counts while the link is up, and loopback always does.
TEST(SocketRules, LocalAddressesAreThoseOfTheLinksThatAreUpLoopbackIncluded) {
  ASSERT_EQ(std::system("ip link add vsr-a type veth peer name vsr-b && "
                        "ip addr add 10.77.0.1/24 dev vsr-a"),
            0);
  const TIdStack stack;
  const struct {
    const char* Step;
    std::vector<std::string> Addresses;
  } steps[] = {
      {"ip link set vsr-a up", {"127.0.0.1", "10.77.0.1"}},
      {"ip link set vsr-a down", {"127.0.0.1"}},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(std::system(step.Step), 0);
    EXPECT_EQ(stack.LocalAddresses(), step.Addresses) << step.Step;
    EXPECT_EQ(stack.LocalAddress(0), "127.0.0.1");
  }
  std::system("ip link del vsr-a");
}

// More addresses than the first reading of the list has room for (16).
TEST(SocketRules, LocalAddressesBeyondTheFirstReadingAreListed) {
  ASSERT_EQ(
      std::system("ip link add vsr-m type veth peer name vsr-n && ip link set vsr-m up && "
                  "for i in $(seq 1 40); do echo \"addr add 10.78.0.$i/32 dev vsr-m\"; done | "
                  "ip -batch -"),
      0);
  std::vector<std::string> expected{"127.0.0.1"};
  for (int i = 1; i <= 40; ++i) expected.push_back("10.78.0." + std::to_string(i));
  EXPECT_EQ(TIdStack().LocalAddresses(), expected);
  std::system("ip link del vsr-m");
}

}  // namespace
#endif
