// The echo request's bytes and the reading of received datagrams, without
// any socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IdIcmpClient.h"

namespace {

const std::string ProbeText =
    "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
    "123456";

// RFC 1071 written out over big-endian words: the checksum as it stands on
// the wire, high byte first.
uint16_t ReferenceChecksum(const uint8_t* bytes, int size) {
  uint32_t sum = 0;
  for (int i = 0; i < size; i += 2) {
    sum += static_cast<uint32_t>(bytes[i]) << 8;
    if (i + 1 < size) sum += bytes[i + 1];
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The ones' complement sum of a message that carries a right checksum.
uint16_t OnesComplementSum(const uint8_t* bytes, int size) {
  return static_cast<uint16_t>(~ReferenceChecksum(bytes, size));
}

TEST(InternetChecksum, KnownVectorsInWireOrder) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    uint8_t High, Low;
  } cases[] = {
      {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x22, 0x0D},  // RFC 1071's example
      {{0x00, 0x01, 0xF2}, 0x0D, 0xFE},                               // odd length
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
  };
  for (const TCase& c : cases) {
    const uint16_t checksum = InternetChecksum(c.Bytes.data(), static_cast<int>(c.Bytes.size()));
    uint8_t wire[2];
    std::memcpy(wire, &checksum, 2);
    EXPECT_EQ(wire[0], c.High);
    EXPECT_EQ(wire[1], c.Low);
  }
}

TEST(BuildEchoRequest, LayoutByteByByte) {
  struct TCase {
    std::string DataText;
    std::string Expected;  // the 32 data bytes on the wire
  } cases[] = {
      {"", std::string(32, 'E')},
      {"abcde", "abcde" + std::string(27, 'E')},
      {ProbeText, "12345678901234567890123456789012"},
      {std::string(32, 'x'), std::string(32, 'x')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("data text \"" + c.DataText + "\"");
    uint8_t out[IcmpBufferSize];
    std::memset(out, 0xCC, sizeof out);
    BuildEchoRequest(out, 0x1234, 3489, 0x89ABCDEFu, c.DataText);
    const std::vector<uint8_t> header(out, out + 20);
    const std::vector<uint8_t> expectedHeader = {8,    0,    out[2], out[3], 0x34, 0x12, 0xA1,
                                                 0x0D, 0xEF, 0xCD,   0xAB,   0x89, 0,    0,
                                                 0,    0,    0,      0,      0,    0};
    EXPECT_EQ(header, expectedHeader);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 20), 32), c.Expected);
    EXPECT_EQ(out[52], 0xCC) << "nothing is written past the 52 bytes";

    uint8_t zeroed[EchoRequestSize];
    std::memcpy(zeroed, out, sizeof zeroed);
    zeroed[2] = zeroed[3] = 0;
    const uint16_t reference = ReferenceChecksum(zeroed, EchoRequestSize);
    EXPECT_EQ(out[2], reference >> 8);
    EXPECT_EQ(out[3], reference & 0xFF);
    EXPECT_EQ(OnesComplementSum(out, EchoRequestSize), 0xFFFF);
  }
}

TEST(BuildEchoRequest, SequenceAndIdentifierLeastSignificantByteFirst) {
  uint8_t out[EchoRequestSize];
  BuildEchoRequest(out, 0xBEEF, 65535, 0, "");
  EXPECT_EQ(out[4], 0xEF);
  EXPECT_EQ(out[5], 0xBE);
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(out[7], 0xFF);
  BuildEchoRequest(out, 0, 1, 0, "");
  EXPECT_EQ(out[6], 0x01);
  EXPECT_EQ(out[7], 0x00);
  EXPECT_EQ(OnesComplementSum(out, EchoRequestSize), 0xFFFF);
}

// ---- ClassifyDatagram ---------------------------------------------------------

constexpr uint16_t Ours = 0x4242;
constexpr uint16_t OurSequence = 3489;

void Put16(std::vector<uint8_t>& d, size_t at, uint16_t value) {
  d[at] = static_cast<uint8_t>(value);
  d[at + 1] = static_cast<uint8_t>(value >> 8);
}

// An IPv4 header of ihl words from 192.0.2.1 with time-to-live 57, then an
// ICMP message of the given type; padded to 1024 bytes, of which a case
// hands only the first n to the classification.
std::vector<uint8_t> Datagram(int ihl, uint8_t type) {
  std::vector<uint8_t> d(IcmpBufferSize, 0x5A);
  const size_t h = static_cast<size_t>(ihl) * 4;
  std::fill(d.begin(), d.begin() + static_cast<long>(h), 0);
  d[0] = static_cast<uint8_t>(0x40 | ihl);
  d[8] = 57;
  d[9] = 1;
  const uint8_t source[4] = {192, 0, 2, 1};
  std::memcpy(&d[12], source, 4);
  d[h] = type;
  d[h + 1] = 0;
  return d;
}

std::vector<uint8_t> Echo(uint8_t type, uint16_t identifier, uint16_t sequence, int ihl = 5) {
  std::vector<uint8_t> d = Datagram(ihl, type);
  const size_t h = static_cast<size_t>(ihl) * 4;
  Put16(d, h + 4, identifier);
  Put16(d, h + 6, sequence);
  return d;
}

// An error message quoting an echo request whose IPv4 header is as long as
// the outer one.
std::vector<uint8_t> Error(uint8_t type, uint16_t identifier, uint16_t sequence, int ihl = 5) {
  std::vector<uint8_t> d = Datagram(ihl, type);
  const size_t h = static_cast<size_t>(ihl) * 4;
  std::fill(d.begin() + static_cast<long>(h) + 4, d.begin() + static_cast<long>(h) + 8, 0);
  d[h + 8] = static_cast<uint8_t>(0x40 | ihl);
  d[2 * h + 8] = 8;
  d[2 * h + 9] = 0;
  Put16(d, 2 * h + 12, identifier);
  Put16(d, 2 * h + 14, sequence);
  return d;
}

struct TClassifyCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  int N;
  bool Ends;               // the wait ends with this datagram
  uint8_t IcmpType;        // when it ends
  TEchoOutcome Outcome;    // when it ends
  const char* Raises;      // message of the EIdIcmpException, or null
};

TEST(ClassifyDatagram, TableOfDatagrams) {
  const TClassifyCase cases[] = {
      {"echo reply", Echo(0, Ours, OurSequence), 72, true, 0, eoReply, nullptr},
      {"echo request (own, on loopback)", Echo(8, Ours, OurSequence), 72, true, 8, eoReply, nullptr},
      {"unreachable quoting the request", Error(3, Ours, OurSequence), 100, true, 3, eoUnreachable, nullptr},
      {"time exceeded quoting the request", Error(11, Ours, OurSequence), 100, true, 11, eoTtlExpired, nullptr},
      {"redirect", Error(5, Ours, OurSequence), 100, false, 0, eoReply, "Non-echo type response received"},
      {"timestamp request", Echo(13, Ours, OurSequence), 72, false, 0, eoReply, "Non-echo type response received"},
      {"27 bytes", Echo(0, Ours, OurSequence), 27, false, 0, eoReply, "Not enough bytes received"},
      {"28 bytes", Echo(0, Ours, OurSequence), 28, true, 0, eoReply, nullptr},
      {"header fields beyond a 12-byte datagram", Echo(0, Ours, OurSequence, 1), 12, false, 0, eoReply, "Not enough bytes received"},
      {"echo reply, other sequence", Echo(0, Ours, OurSequence + 1), 72, false, 0, eoReply, nullptr},
      {"echo reply, other identifier", Echo(0, Ours + 1, OurSequence), 72, false, 0, eoReply, nullptr},
      {"echo request, other identifier", Echo(8, 0x0101, OurSequence), 72, false, 0, eoReply, nullptr},
      {"unreachable, other sequence", Error(3, Ours, 7), 100, false, 0, eoReply, nullptr},
      {"time exceeded, other identifier", Error(11, 1, OurSequence), 100, false, 0, eoReply, nullptr},
      {"echo reply, header with options", Echo(0, Ours, OurSequence, 6), 76, true, 0, eoReply, nullptr},
      {"options, header plus 7 bytes", Echo(0, Ours, OurSequence, 6), 31, false, 0, eoReply, "Not enough bytes received"},
      {"unreachable, header with options", Error(3, Ours, OurSequence, 6), 104, true, 3, eoUnreachable, nullptr},
      {"unreachable too short for the quoted fields", Error(3, Ours, OurSequence), 55, false, 0, eoReply, nullptr},
      {"unreachable just long enough", Error(3, Ours, OurSequence), 56, true, 3, eoUnreachable, nullptr},
      {"time exceeded, header and 8 bytes only", Error(11, Ours, OurSequence), 28, false, 0, eoReply, nullptr},
      {"options, quoted fields cut off", Error(11, Ours, OurSequence, 6), 63, false, 0, eoReply, nullptr},
  };
  for (const TClassifyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReplyStatus result;
    result.ByteCount = -7;
    if (c.Raises) {
      try {
        ClassifyDatagram(c.Bytes.data(), c.N, Ours, OurSequence, result);
        ADD_FAILURE() << "no exception";
      } catch (const EIdIcmpException& e) {
        EXPECT_STREQ(e.what(), c.Raises);
        EXPECT_STREQ(e.ClassName(), "EIdIcmpException");
      }
      continue;
    }
    EXPECT_EQ(ClassifyDatagram(c.Bytes.data(), c.N, Ours, OurSequence, result), c.Ends);
    if (!c.Ends) {
      EXPECT_EQ(result.ByteCount, -7) << "an ignored packet leaves the result alone";
      continue;
    }
    EXPECT_EQ(result.ByteCount, c.N);
    EXPECT_EQ(result.SourceAddress, "192.0.2.1");
    EXPECT_EQ(result.IcmpType, c.IcmpType);
    EXPECT_EQ(result.Sequence, OurSequence);
    EXPECT_EQ(result.IpTtl, 57);
    EXPECT_EQ(result.Outcome, c.Outcome);
    EXPECT_EQ(result.RoundTripMs, 0u);
  }
}

// The datagram's first n bytes are all that may count: bytes past n that
// would make a match must not.
TEST(ClassifyDatagram, ReadsNothingPastTheCount) {
  std::vector<uint8_t> exact = Error(3, Ours, OurSequence);
  exact.resize(56);
  TReplyStatus result;
  EXPECT_TRUE(ClassifyDatagram(exact.data(), 56, Ours, OurSequence, result));
  EXPECT_EQ(result.Outcome, eoUnreachable);
  for (int n = 28; n < 56; ++n) {
    EXPECT_FALSE(ClassifyDatagram(exact.data(), n, Ours, OurSequence, result)) << n;
  }
}

TEST(ClassifyDatagram, NothingArrivedIsTheNoReplyResult) {
  TReplyStatus result{99, "10.0.0.1", 8, 1, 77, 64, eoUnreachable};
  EXPECT_TRUE(ClassifyDatagram(nullptr, 0, Ours, 4711, result));
  EXPECT_EQ(result.ByteCount, 0);
  EXPECT_EQ(result.SourceAddress, "0.0.0.0");
  EXPECT_EQ(result.IcmpType, 0);
  EXPECT_EQ(result.Sequence, 4711);
  EXPECT_EQ(result.IpTtl, 0);
  EXPECT_EQ(result.Outcome, eoNoReply);
}

TEST(TIdIcmpClient, Defaults) {
  TIdIcmpClient client;
  EXPECT_EQ(client.Host, "");
  EXPECT_EQ(client.Port, 0);
  EXPECT_EQ(client.Protocol, 1);
  EXPECT_EQ(client.ReceiveTimeout, 5000);
  EXPECT_EQ(client.BufferSize, 8192);
  EXPECT_EQ(client.SequenceNumber(), 3489);
  EXPECT_FALSE(client.OnReply);
  const TReplyStatus& last = client.LastReply();
  EXPECT_EQ(last.ByteCount, 0);
  EXPECT_EQ(last.SourceAddress, "");
  EXPECT_EQ(last.Outcome, eoReply);
}

}  // namespace
