// The machine's own IPv4 addresses read from a list of interface addresses
// that the system gives a buffer at a time, against a table of answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "InterfaceList.h"

namespace {

struct TEntry {
  const char* Name;
  const char* Address;  // IPv4 text; IPv6 text for an entry of that family
};

// A system whose list holds the entries given, with the flags given per
// interface (an interface without flags is gone). It records the room of
// every listing; with bLengthKnown false it does not tell the list's length.
class TTableQueries : public socketsystem::TInterfaceQueries {
 public:
  std::vector<TEntry> Entries;
  std::map<std::string, short> Flags;
  bool bLengthKnown = true;
  size_t FailingListing = 0;  // which listing fails, counting from 1; 0 none
  std::vector<size_t> Rooms;
  int FlagQueries = 0;

  int ListAddresses(ifreq* entries, size_t room) override {
    Rooms.push_back(room);
    if (Rooms.size() == FailingListing) {
      errno = EBADF;
      return -1;
    }
    const size_t count = std::min(room, Entries.size());
    for (size_t i = 0; i < count; ++i) entries[i] = Request(Entries[i]);
    return static_cast<int>(count);
  }

  int ListLength() override { return bLengthKnown ? static_cast<int>(Entries.size()) : -1; }

  bool InterfaceFlags(const ifreq& entry, short& flags) override {
    ++FlagQueries;
    const auto found = Flags.find(entry.ifr_name);
    if (found == Flags.end()) return false;
    flags = found->second;
    return true;
  }

 private:
  static ifreq Request(const TEntry& entry) {
    ifreq request{};
    std::strncpy(request.ifr_name, entry.Name, IFNAMSIZ - 1);
    if (std::strchr(entry.Address, ':')) {
      request.ifr_addr.sa_family = AF_INET6;
      return request;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, entry.Address, &in->sin_addr);
    return request;
  }
};

constexpr short Up = IFF_UP | IFF_RUNNING;
constexpr short Loopback = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;

std::vector<std::string> Texts(const std::vector<TIdIPv4>& addresses) {
  std::vector<std::string> texts;
  for (const TIdIPv4& address : addresses) texts.push_back(TIdStack::InAddrToString(address.Bytes));
  return texts;
}

// n addresses of eth0, 10.0.0.1 on.
std::vector<TEntry> Many(size_t n, std::vector<std::string>& texts) {
  texts.clear();
  for (size_t i = 0; i < n; ++i)
    texts.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  std::vector<TEntry> entries;
  for (const std::string& text : texts) entries.push_back({"eth0", text.c_str()});
  return entries;
}

// Which entries count: those of interfaces that are up, loopback included,
// in the list's order; IPv4 alone. The flags of an interface are asked once
// for the run of its addresses.
TEST(InterfaceList, TheAddressesOfTheLinksThatAreUp) {
  const struct {
    const char* Case;
    std::vector<TEntry> Entries;
    std::map<std::string, short> Flags;
    std::vector<std::string> Addresses;
    int FlagQueries;
  } cases[] = {
      {"no interfaces", {}, {}, {}, 0},
      {"loopback alone", {{"lo", "127.0.0.1"}}, {{"lo", Loopback}}, {"127.0.0.1"}, 1},
      {"loopback and a link, in the list's order",
       {{"eth0", "10.1.0.1"}, {"lo", "127.0.0.1"}},
       {{"lo", Loopback}, {"eth0", Up}},
       {"10.1.0.1", "127.0.0.1"},
       2},
      {"a link that is down",
       {{"lo", "127.0.0.1"}, {"eth0", "10.1.0.1"}, {"eth1", "10.2.0.1"}},
       {{"lo", Loopback}, {"eth0", IFF_RUNNING}, {"eth1", Up}},
       {"127.0.0.1", "10.2.0.1"},
       3},
      {"loopback that is down", {{"lo", "127.0.0.1"}}, {{"lo", IFF_LOOPBACK}}, {}, 1},
      {"a link gone since the listing",
       {{"lo", "127.0.0.1"}, {"eth0", "10.1.0.1"}},
       {{"lo", Loopback}},
       {"127.0.0.1"},
       2},
      {"addresses of one link, an alias label among them",
       {{"eth0", "10.1.0.1"}, {"eth0", "10.1.0.2"}, {"eth0:1", "10.1.0.3"}, {"eth0", "10.1.0.4"}},
       {{"eth0", Up}, {"eth0:1", Up}},
       {"10.1.0.1", "10.1.0.2", "10.1.0.3", "10.1.0.4"},
       3},
      {"an entry of another family",
       {{"eth0", "2001:db8::1"}, {"eth0", "10.1.0.1"}},
       {{"eth0", Up}},
       {"10.1.0.1"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TTableQueries queries;
    queries.Entries = c.Entries;
    queries.Flags = c.Flags;
    std::vector<TIdIPv4> addresses;
    ASSERT_TRUE(socketsystem::AddressesOfLinksThatAreUp(queries, addresses));
    EXPECT_EQ(Texts(addresses), c.Addresses);
    EXPECT_EQ(queries.FlagQueries, c.FlagQueries);
    EXPECT_EQ(queries.Rooms, std::vector<size_t>{16});
  }
}

// A full buffer may have been cut short: the list is read again with room
// for the length the system tells and one more, at least twice as much;
// where it tells none, twice as much each time.
TEST(InterfaceList, AFullBufferIsReadAgainWithMoreRoom) {
  const struct {
    size_t Count;
    bool bLengthKnown;
    std::vector<size_t> Rooms;
  } cases[] = {
      {15, true, {16}},
      {16, true, {16, 32}},
      {20, true, {16, 32}},
      {40, true, {16, 41}},
      {1000, true, {16, 1001}},
      {40, false, {16, 32, 64}},
      {64, false, {16, 32, 64, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << (c.bLengthKnown ? " told" : " not told"));
    TTableQueries queries;
    std::vector<std::string> texts;
    queries.Entries = Many(c.Count, texts);
    queries.Flags = {{"eth0", Up}};
    queries.bLengthKnown = c.bLengthKnown;
    std::vector<TIdIPv4> addresses;
    ASSERT_TRUE(socketsystem::AddressesOfLinksThatAreUp(queries, addresses));
    EXPECT_EQ(Texts(addresses), texts);
    EXPECT_EQ(queries.Rooms, c.Rooms);
  }
}

// Also when the list fails only when read again with more room.
TEST(InterfaceList, AListThatCannotBeReadAppendsNothing) {
  for (size_t failing : {1, 2}) {
    SCOPED_TRACE(failing);
    TTableQueries queries;
    std::vector<std::string> texts;
    queries.Entries = Many(20, texts);
    queries.Flags = {{"eth0", Up}};
    queries.FailingListing = failing;
    std::vector<TIdIPv4> addresses;
    errno = 0;
    EXPECT_FALSE(socketsystem::AddressesOfLinksThatAreUp(queries, addresses));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(queries.Rooms.size(), failing);
    EXPECT_EQ(queries.FlagQueries, 0);
  }
}

}  // namespace
