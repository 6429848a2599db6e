// The echo request's bytes and the reading of received datagrams, without
// any socket.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "IdIcmpClient.h"

namespace {

// The text is 96 characters long, three times the 32 data bytes of a request, so it exercises the
// cutting of a longer text; "abcde" and the empty text exercise the filling with 'E'.
const std::string ProbeText =
    "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
    "123456";

// RFC 1071 written out over big-endian words: the checksum as it stands on
// the wire, high byte first.
uint16_t ReferenceChecksum(const uint8_t* bytes, int size) {
  // The sum is 32 bits wide so that the carries out of the low 16 bits collect in the upper half
  // and can be folded back in after the loop.
  uint32_t sum = 0;
  for (int i = 0; i < size; i += 2) {
    // A last byte without a partner counts as the high byte of a word whose low byte is zero: 00
    // 01 F2 gives 0x0001 + 0xF200 = 0xF201, whose complement is 0x0DFE.
    sum += static_cast<uint32_t>(bytes[i]) << 8;
    if (i + 1 < size) sum += bytes[i + 1];
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The complement is taken over 32 bits, so the cast is needed to drop the upper half, which is
  // all ones by then. For RFC 1071's bytes the sum 0x2DDF0 folds to 0xDDF2 and the result is
  // 0x220D.
  return static_cast<uint16_t>(~sum);
}

// The ones' complement sum of a message that carries a right checksum.
uint16_t OnesComplementSum(const uint8_t* bytes, int size) {
  // The second complement undoes the one in ReferenceChecksum and leaves the folded sum. With the
  // right checksum among the bytes that sum is 0xFFFF, so a message can be checked without
  // blanking its checksum field.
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
  // The all-ones case folds a carry: 0xFFFF + 0xFFFF = 0x1FFFE becomes 0xFFFF, and its complement
  // is 0.
  for (const TCase& c : cases) {
    const uint16_t checksum = InternetChecksum(c.Bytes.data(), static_cast<int>(c.Bytes.size()));
    uint8_t wire[2];
    // The value is compared through its bytes in memory, not as a number. InternetChecksum has to
    // return it so that a plain copy into the message already stands in wire order, whatever the
    // byte order of the host.
    std::memcpy(wire, &checksum, 2);
    EXPECT_EQ(wire[0], c.High);
    EXPECT_EQ(wire[1], c.Low);
  }
}

TEST(WriteEchoRequest, LayoutByteByByte) {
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
    // The buffer is larger than a request and filled with 0xCC, so a byte that WriteEchoRequest
    // failed to set, or set beyond the end, shows up in the comparisons.
    uint8_t out[IcmpBufferSize];
    std::memset(out, 0xCC, sizeof out);
    WriteEchoRequest(out, 0x1234, 3489, 0x89ABCDEFu, c.DataText);
    const std::vector<uint8_t> header(out, out + 20);
    // The two checksum bytes are taken from the output itself, which takes them out of this
    // comparison; they are checked against the reference below. The rest pins the layout:
    // identifier 0x1234 as 34 12, sequence number 3489 = 0x0DA1 as A1 0D, the stamp as EF CD AB
    // 89, then eight zero bytes up to the data at offset 20.
    const std::vector<uint8_t> expectedHeader = {8,    0,    out[2], out[3], 0x34, 0x12, 0xA1,
                                                 0x0D, 0xEF, 0xCD,   0xAB,   0x89, 0,    0,
                                                 0,    0,    0,      0,      0,    0};
    EXPECT_EQ(header, expectedHeader);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 20), 32), c.Expected);
    EXPECT_EQ(out[52], 0xCC) << "nothing is written past the 52 bytes";

    uint8_t zeroed[EchoRequestSize];
    std::memcpy(zeroed, out, sizeof zeroed);
    // The checksum is defined over the message with its own field set to zero, so the copy must be
    // blanked before the reference is computed; out itself stays as written for the check of the
    // full sum.
    zeroed[2] = zeroed[3] = 0;
    const uint16_t reference = ReferenceChecksum(zeroed, EchoRequestSize);
    // The reference is a number with the first wire byte on top, hence the shift for out[2] and
    // the mask for out[3].
    EXPECT_EQ(out[2], reference >> 8);
    EXPECT_EQ(out[3], reference & 0xFF);
    // This is the receiver's check: the sum over the message including its checksum must come to
    // all ones.
    EXPECT_EQ(OnesComplementSum(out, EchoRequestSize), 0xFFFF);
  }
}

TEST(WriteEchoRequest, SequenceAndIdentifierLeastSignificantByteFirst) {
  uint8_t out[EchoRequestSize];
  WriteEchoRequest(out, 0xBEEF, 65535, 0, "");
  EXPECT_EQ(out[4], 0xEF);
  EXPECT_EQ(out[5], 0xBE);
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(out[7], 0xFF);
  // The second request is written over the first in the same buffer. The sum checked at the end
  // comes out right only if the checksum left over from the first request does not enter the new
  // one.
  WriteEchoRequest(out, 0, 1, 0, "");
  EXPECT_EQ(out[6], 0x01);
  EXPECT_EQ(out[7], 0x00);
  EXPECT_EQ(OnesComplementSum(out, EchoRequestSize), 0xFFFF);
}

// ---- ClassifyDatagram ---------------------------------------------------------

constexpr uint16_t Ours = 0x4242;
// In hex this is 0x0DA1, two different bytes, so a reader that took them in the wrong order would
// see 0xA10D and miss the match. The identifier 0x4242 reads the same either way.
constexpr uint16_t OurSequence = 3489;
// The four bytes all differ, so any mix-up of their order changes the value.
constexpr uint32_t OurStamp = 0x89ABCDEF;
// The stamps of earlier requests of the same run: a late answer to one
// echoes our identifier and sequence number, but one of these.
constexpr uint32_t EarlierStamp = OurStamp - 8000;
// This gives 0x88ABCDEF. It differs from OurStamp in the last of the four bytes on the wire alone,
// so it catches a comparison that stops one byte early.
constexpr uint32_t HighByteOff = OurStamp ^ 0x01000000;
// The address our request went to, and another monitor's target.
constexpr uint8_t OurTarget[4] = {198, 51, 100, 7};
// The two targets differ in their last byte alone, so a comparison has to cover the whole address
// to tell them apart.
constexpr uint8_t OtherTarget[4] = {198, 51, 100, 8};
// The key holds what identifies our request, in the order identifier, sequence number, stamp and
// target address. The tests hand this same key to each classification and vary the datagram
// instead.
constexpr TEchoKey OurKey{Ours, OurSequence, OurStamp, OurTarget};

// The low byte goes first, the order in which WriteEchoRequest lays out its fields, so 3489
// becomes A1 0D. The position is not checked: at + 1 must lie inside the vector.
void Put16(std::vector<uint8_t>& d, size_t at, uint16_t value) {
  d[at] = static_cast<uint8_t>(value);
  d[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The low half goes first, and each half low byte first, so 0x89ABCDEF becomes EF CD AB 89.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t value) {
  Put16(d, at, static_cast<uint16_t>(value));
  Put16(d, at + 2, static_cast<uint16_t>(value >> 16));
}

// An IPv4 header of ihl words from 192.0.2.1 with time-to-live 57, then an
// ICMP message of the given type; padded to 1024 bytes, of which a case
// hands only the first n to the classification.
std::vector<uint8_t> Datagram(int ihl, uint8_t type) {
  // Bytes that no builder sets stay 0x5A rather than zero, so a field read from the wrong place
  // does not pass for a cleared one.
  std::vector<uint8_t> d(IcmpBufferSize, 0x5A);
  // The header length counts 32-bit words: 5 gives the plain 20 bytes, 6 gives 24 with one word of
  // options.
  const size_t h = static_cast<size_t>(ihl) * 4;
  std::fill(d.begin(), d.begin() + static_cast<long>(h), 0);
  // The version 4 sits in the upper half of the byte and the header length in the lower, so ihl
  // must stay below 16.
  d[0] = static_cast<uint8_t>(0x40 | ihl);
  // These fields stand at fixed offsets of the IPv4 header: time-to-live at 8, protocol at 9 (1 is
  // ICMP), source address at 12. They are written whatever ihl says, even when a header of one
  // word would end before them.
  d[8] = 57;
  d[9] = 1;
  const uint8_t source[4] = {192, 0, 2, 1};
  std::memcpy(&d[12], source, 4);
  d[h] = type;
  d[h + 1] = 0;
  return d;
}

std::vector<uint8_t> Echo(uint8_t type, uint16_t identifier, uint16_t sequence, int ihl = 5,
                          uint32_t stamp = OurStamp) {
  // With a 20-byte header the identifier lies at 24, the sequence number at 26 and the stamp at 28
  // to 31, so 32 bytes are the least that hold a whole stamp. With ihl 1 the header ends at 4 and
  // these fields overwrite the time-to-live and source address, which makes a 12-byte datagram
  // that has its 8 ICMP bytes but no complete IPv4 header.
  std::vector<uint8_t> d = Datagram(ihl, type);
  const size_t h = static_cast<size_t>(ihl) * 4;
  Put16(d, h + 4, identifier);
  Put16(d, h + 6, sequence);
  Put32(d, h + 8, stamp);
  return d;
}

// An error message quoting an echo request to OurTarget whose IPv4 header
// is as long as the outer one. The quoted destination ends h + 28 bytes in,
// the quoted request's stamp 2 * h + 20.
std::vector<uint8_t> Error(uint8_t type, uint16_t identifier, uint16_t sequence, int ihl = 5,
                           uint32_t stamp = OurStamp) {
  // For a 20-byte header the quoted header starts at 28, its destination fills 44 to 47, the
  // quoted request starts at 48, its identifier and sequence number fill 52 to 55 and its stamp 56
  // to 59. With ihl 6 the last two end at 64 and 68. These sums are where the byte counts in the
  // tables come from.
  std::vector<uint8_t> d = Datagram(ihl, type);
  const size_t h = static_cast<size_t>(ihl) * 4;
  std::fill(d.begin() + static_cast<long>(h) + 4, d.begin() + static_cast<long>(h) + 8, 0);
  // The quoted header carries a length of its own, which a reader needs to find the request behind
  // it. Apart from this byte and the destination the quoted header stays 0x5A, its protocol field
  // included, so the expected matches do not depend on those fields.
  d[h + 8] = static_cast<uint8_t>(0x40 | ihl);
  std::memcpy(&d[h + 8 + 16], OurTarget, 4);
  // Type 8 with code 0 marks the quoted message as an echo request.
  d[2 * h + 8] = 8;
  d[2 * h + 9] = 0;
  Put16(d, 2 * h + 12, identifier);
  Put16(d, 2 * h + 14, sequence);
  Put32(d, 2 * h + 16, stamp);
  return d;
}

// The same error about another monitor's request, sent to OtherTarget.
std::vector<uint8_t> ToOtherTarget(std::vector<uint8_t> d) {
  // The header length is read back from the first byte, so this works with and without options.
  // The vector is taken by value and the argument of the caller stays as it was. On an echo the
  // same bytes are mere payload behind the stamp.
  const size_t h = static_cast<size_t>(d[0] & 0x0F) * 4;
  std::memcpy(&d[h + 8 + 16], OtherTarget, 4);
  return d;
}

// One row of the tables for both address families. A row with Raises set expects an exception, and
// its Ends, IcmpType and Outcome are not looked at; in rows that do not end the wait, the type and
// outcome are fillers.
struct TClassifyCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  // The count handed to the classification, shorter than Bytes, which the builders pad to the full
  // buffer size.
  int N;
  bool Ends;               // the wait ends with this datagram
  uint8_t IcmpType;        // when it ends
  TEchoOutcome Outcome;    // when it ends
  const char* Raises;      // message of the EIdIcmpException, or null
};

TEST(ClassifyDatagram, TableOfDatagrams) {
  // The counts sit on both sides of each limit. An error without options needs 56 bytes to show
  // identifier and sequence number and 60 to show the stamp: 55 is ignored, 56 and 59 match
  // without looking at the stamp, 60 compares it. With one word of options the limits are 64 and
  // 68. An echo raises below header plus 8 bytes and is ignored until its stamp is complete.
  const TClassifyCase cases[] = {
      {"echo reply", Echo(0, Ours, OurSequence), 72, true, 0, eoReply, nullptr},
      {"echo request (own, on loopback)", Echo(8, Ours, OurSequence), 72, true, 8, eoReply,
       nullptr},
      {"unreachable quoting the request", Error(3, Ours, OurSequence), 100, true, 3, eoUnreachable,
       nullptr},
      {"time exceeded quoting the request", Error(11, Ours, OurSequence), 100, true, 11,
       eoTtlExpired, nullptr},
      // Another type ends the exchange only when it is about this request;
      // a redirect or source quench, which only advise, never do.
      {"redirect quoting the request", Error(5, Ours, OurSequence), 100, false, 0, eoReply,
       nullptr},
      {"source quench quoting the request", Error(4, Ours, OurSequence), 100, false, 0, eoReply,
       nullptr},
      {"redirect quoting 8 bytes of the request", Error(5, Ours, OurSequence), 56, false, 0,
       eoReply, nullptr},
      {"redirect too short for its header", Error(5, Ours, OurSequence), 27, false, 0, eoReply,
       "Not enough bytes received"},
      {"parameter problem, 8 bytes quoted", Error(12, Ours, OurSequence), 56, false, 0, eoReply,
       "Non-echo type response received"},
      {"redirect about other traffic", Error(5, Ours + 1, OurSequence), 100, false, 0, eoReply,
       nullptr},
      {"redirect quoting an earlier request", Error(5, Ours, OurSequence, 5, EarlierStamp), 100,
       false, 0, eoReply, nullptr},
      {"redirect quoting too little", Error(5, Ours, OurSequence), 55, false, 0, eoReply, nullptr},
      {"timestamp request", Echo(13, Ours, OurSequence), 40, false, 0, eoReply, nullptr},
      {"router advertisement", Echo(9, Ours, OurSequence), 36, false, 0, eoReply, nullptr},
      {"27 bytes", Echo(0, Ours, OurSequence), 27, false, 0, eoReply, "Not enough bytes received"},
      {"28 bytes, no stamp echoed", Echo(0, Ours, OurSequence), 28, false, 0, eoReply, nullptr},
      {"31 bytes, stamp cut off", Echo(0, Ours, OurSequence), 31, false, 0, eoReply, nullptr},
      {"32 bytes, stamp just in", Echo(0, Ours, OurSequence), 32, true, 0, eoReply, nullptr},
      {"header fields beyond a 12-byte datagram", Echo(0, Ours, OurSequence, 1), 12, false, 0,
       eoReply, "Not enough bytes received"},
      {"echo reply, other sequence", Echo(0, Ours, OurSequence + 1), 72, false, 0, eoReply,
       nullptr},
      {"echo reply, other identifier", Echo(0, Ours + 1, OurSequence), 72, false, 0, eoReply,
       nullptr},
      {"echo request, other identifier", Echo(8, 0x0101, OurSequence), 72, false, 0, eoReply,
       nullptr},
      {"unreachable, other sequence", Error(3, Ours, 7), 100, false, 0, eoReply, nullptr},
      {"time exceeded, other identifier", Error(11, 1, OurSequence), 100, false, 0, eoReply,
       nullptr},
      {"echo reply, header with options", Echo(0, Ours, OurSequence, 6), 76, true, 0, eoReply,
       nullptr},
      {"options, header plus 7 bytes", Echo(0, Ours, OurSequence, 6), 31, false, 0, eoReply,
       "Not enough bytes received"},
      {"unreachable, header with options", Error(3, Ours, OurSequence, 6), 104, true, 3,
       eoUnreachable, nullptr},
      {"unreachable too short for the quoted fields", Error(3, Ours, OurSequence), 55, false, 0,
       eoReply, nullptr},
      {"unreachable just long enough", Error(3, Ours, OurSequence), 56, true, 3, eoUnreachable,
       nullptr},
      {"time exceeded, header and 8 bytes only", Error(11, Ours, OurSequence), 28, false, 0,
       eoReply, nullptr},
      {"options, quoted fields cut off", Error(11, Ours, OurSequence, 6), 63, false, 0, eoReply,
       nullptr},
      // A late answer to an earlier request of the run: our identifier and
      // sequence number, another stamp.
      {"echo reply, earlier stamp", Echo(0, Ours, OurSequence, 5, EarlierStamp), 72, false, 0,
       eoReply, nullptr},
      {"echo reply, stamp's high byte off", Echo(0, Ours, OurSequence, 5, HighByteOff), 72, false,
       0, eoReply, nullptr},
      {"echo request, earlier stamp", Echo(8, Ours, OurSequence, 5, EarlierStamp), 72, false, 0,
       eoReply, nullptr},
      {"echo reply, options, earlier stamp", Echo(0, Ours, OurSequence, 6, EarlierStamp), 76, false,
       0, eoReply, nullptr},
      {"unreachable, earlier stamp quoted", Error(3, Ours, OurSequence, 5, EarlierStamp), 100,
       false, 0, eoReply, nullptr},
      {"time exceeded, stamp's high byte off", Error(11, Ours, OurSequence, 5, HighByteOff), 100,
       false, 0, eoReply, nullptr},
      {"unreachable, just long enough for the stamp", Error(3, Ours, OurSequence), 60, true, 3,
       eoUnreachable, nullptr},
      {"unreachable, just long enough, earlier stamp", Error(3, Ours, OurSequence, 5, EarlierStamp),
       60, false, 0, eoReply, nullptr},
      // Quoted too short to hold the stamp: identifier and sequence decide.
      {"unreachable, 8 bytes quoted, earlier stamp beyond",
       Error(3, Ours, OurSequence, 5, EarlierStamp), 56, true, 3, eoUnreachable, nullptr},
      {"time exceeded, stamp cut short, earlier stamp",
       Error(11, Ours, OurSequence, 5, EarlierStamp), 59, true, 11, eoTtlExpired, nullptr},
      {"time exceeded, stamp cut short, other sequence", Error(11, Ours, 7, 5, EarlierStamp), 59,
       false, 0, eoReply, nullptr},
      {"options, just long enough for the stamp", Error(11, Ours, OurSequence, 6), 68, true, 11,
       eoTtlExpired, nullptr},
      {"options, just long enough, earlier stamp", Error(11, Ours, OurSequence, 6, EarlierStamp),
       68, false, 0, eoReply, nullptr},
      {"options, stamp cut short, earlier stamp", Error(11, Ours, OurSequence, 6, EarlierStamp), 67,
       true, 11, eoTtlExpired, nullptr},
      // Monitors that share a network namespace may all send identifier and
      // sequence number alike: an error is ours only when the request it
      // quotes went to our target.
      {"unreachable, request to another target", ToOtherTarget(Error(3, Ours, OurSequence)), 100,
       false, 0, eoReply, nullptr},
      {"unreachable, 8 bytes quoted, another target", ToOtherTarget(Error(3, Ours, OurSequence)),
       56, false, 0, eoReply, nullptr},
      {"time exceeded, options, another target", ToOtherTarget(Error(11, Ours, OurSequence, 6)),
       104, false, 0, eoReply, nullptr},
      {"parameter problem, another target", ToOtherTarget(Error(12, Ours, OurSequence)), 100, false,
       0, eoReply, nullptr},
      {"unreachable, quote too short for the destination", Error(3, Ours, OurSequence), 47, false,
       0, eoReply, nullptr},
      {"unreachable, quoted header only", Error(3, Ours, OurSequence), 48, false, 0, eoReply,
       nullptr},
      {"echo reply, whatever its quote would say", ToOtherTarget(Echo(0, Ours, OurSequence)), 72,
       true, 0, eoReply, nullptr},
  };
  for (const TClassifyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReplyStatus result;
    // A count that no datagram can have, set so that a result left alone can be told from one that
    // was filled in.
    result.ByteCount = -7;
    if (c.Raises) {
      try {
        ClassifyDatagram(c.Bytes.data(), c.N, OurKey, result);
        // Reached only when the call returned. An exception of another type is not caught here and
        // fails the test through the framework.
        ADD_FAILURE() << "no exception";
      } catch (const EIdIcmpException& e) {
        EXPECT_STREQ(e.what(), c.Raises);
        EXPECT_STREQ(e.ClassName(), "EIdIcmpException");
      }
      // Without this the call below would run for the same row outside the try block and its
      // exception would end the whole test, leaving later rows unchecked.
      continue;
    }
    EXPECT_EQ(ClassifyDatagram(c.Bytes.data(), c.N, OurKey, result), c.Ends);
    if (!c.Ends) {
      EXPECT_EQ(result.ByteCount, -7) << "an ignored packet leaves the result alone";
      continue;
    }
    // For IPv4 the count includes the IP header, since the datagram arrives with it.
    EXPECT_EQ(result.ByteCount, c.N);
    EXPECT_EQ(result.SourceAddress, "192.0.2.1");
    EXPECT_EQ(result.IcmpType, c.IcmpType);
    EXPECT_EQ(result.Sequence, OurSequence);
    EXPECT_EQ(result.IpTtl, 57);
    EXPECT_EQ(result.Outcome, c.Outcome);
    // The classification is given no clock, so the round trip time is still zero when it returns.
    EXPECT_EQ(result.RoundTripMs, 0u);
  }
}

// The datagram's first n bytes are all that may count: bytes past n that
// would make a match must not, nor may bytes past n that would refuse one.
TEST(ClassifyDatagram, ReadsNothingPastTheCount) {
  // Each row is tried at full size and at each shorter count down to Shortest. That lower limit is
  // 28 for the first two rows because fewer bytes raise an exception instead of returning.
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Shortest, Size;   // from Shortest to Size - 1 bytes ...
    bool EndsShorter;     // ... the wait ends or not; with Size bytes it does not or does
  } cases[] = {
      {"unreachable", Error(3, Ours, OurSequence), 28, 56, false},
      {"echo reply", Echo(0, Ours, OurSequence), 28, 32, false},
      {"unreachable, earlier stamp", Error(3, Ours, OurSequence, 5, EarlierStamp), 56, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> exact = c.Bytes;
    // The vector is cut to Size, but during the loop the bytes from n to Size - 1 still hold their
    // real values. A classification that looked past n would therefore give the answer for the
    // full size and fail here.
    exact.resize(static_cast<size_t>(c.Size));
    TReplyStatus result;
    EXPECT_EQ(ClassifyDatagram(exact.data(), c.Size, OurKey, result), !c.EndsShorter);
    for (int n = c.Shortest; n < c.Size; ++n) {
      // In the last row the counts 56 to 59 match on identifier and sequence number, although the
      // differing stamp already lies in memory; at 60 the stamp is complete and refuses the match.
      EXPECT_EQ(ClassifyDatagram(exact.data(), n, OurKey, result), c.EndsShorter) << n;
    }
  }
}

TEST(ClassifyDatagram, NothingArrivedIsTheNoReplyResult) {
  // The result starts with values of some earlier reply, so the checks prove that each of the
  // compared fields is overwritten.
  TReplyStatus result{99, "10.0.0.1", 8, 1, 77, 64, eoUnreachable, ""};
  // A count of zero is a case of its own, not a datagram that is too short: it raises nothing,
  // accepts a null pointer and ends the wait. The sequence number can then come from the key
  // alone, which is why the key carries 4711 here.
  EXPECT_TRUE(ClassifyDatagram(nullptr, 0, {Ours, 4711, OurStamp, OurTarget}, result));
  EXPECT_EQ(result.ByteCount, 0);
  EXPECT_EQ(result.SourceAddress, "0.0.0.0");
  EXPECT_EQ(result.IcmpType, 0);
  EXPECT_EQ(result.Sequence, 4711);
  EXPECT_EQ(result.IpTtl, 0);
  EXPECT_EQ(result.Outcome, eoNoReply);
}

// ---- ClassifyIcmpv6Message -----------------------------------------------------

// An ICMPv6 message of the given type as a raw ICMPv6 socket delivers it,
// without IPv6 header; padded to 1024 bytes, of which a case hands only the
// first n to the classification.
std::vector<uint8_t> Message6(uint8_t type) {
  // As in the IPv4 builder, 0x5A keeps unset bytes from looking like cleared fields.
  std::vector<uint8_t> d(IcmpBufferSize, 0x5A);
  d[0] = type;
  d[1] = 0;
  return d;
}

std::vector<uint8_t> Echo6(uint8_t type, uint16_t identifier, uint16_t sequence,
                           uint32_t stamp = OurStamp) {
  // Without an IP header the fields lie at 4, 6 and 8, so 8 bytes make a complete header and 12 a
  // complete stamp. The type is left to the caller, and with an ICMP type this serves as an IPv4
  // message stripped of its header too.
  std::vector<uint8_t> d = Message6(type);
  Put16(d, 4, identifier);
  Put16(d, 6, sequence);
  Put32(d, 8, stamp);
  return d;
}

// This is 2001:db8::2; the sender in Meta6 ends in 7, so the two addresses cannot be mistaken for
// each other.
constexpr uint8_t OurTarget6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
constexpr TEchoKey OurKey6{Ours, OurSequence, OurStamp, OurTarget6};

// An error message quoting an echo request to OurTarget6 behind its 40-byte
// IPv6 header: the quoted destination ends 48 bytes in, the quoted
// identifier lies 52 bytes in, the quoted stamp ends at 64.
std::vector<uint8_t> Error6(uint8_t type, uint16_t identifier, uint16_t sequence,
                            uint32_t stamp = OurStamp) {
  std::vector<uint8_t> d = Message6(type);
  // This clears the four bytes after the checksum and the whole 40-byte quoted header, so it must
  // come before the fields of that header are set.
  std::fill(d.begin() + 4, d.begin() + 48, 0);
  // The quoted header starts at 8. Its first byte holds version 6, the byte at its offset 6 names
  // the next header, 58 for ICMPv6, and its destination starts at offset 24.
  d[8] = 0x60;
  d[14] = 58;
  std::memcpy(&d[8 + 24], OurTarget6, 16);
  // Type 128 is the ICMPv6 echo request, the counterpart of type 8 above.
  d[48] = 128;
  d[49] = 0;
  Put16(d, 52, identifier);
  Put16(d, 54, sequence);
  Put32(d, 56, stamp);
  return d;
}

// A message that is about neither the request nor anything: neighbour
// discovery and multicast listener messages carry addresses where an echo
// has its fields, here our very identifier, sequence number and stamp.
std::vector<uint8_t> Informational6(uint8_t type) {
  // Our values end up in both places a reader might look: at 4 to 11, where an echo has them, and
  // at 52 to 59, where an error quotes them. A classification that looked at the fields before the
  // type could take such a message for an answer.
  std::vector<uint8_t> d = Echo6(type, Ours, OurSequence);
  std::vector<uint8_t> quoted = Error6(type, Ours, OurSequence);
  std::copy(quoted.begin() + 48, quoted.begin() + 64, d.begin() + 48);
  return d;
}

// The same error about a request to another target.
std::vector<uint8_t> ToOtherTarget6(std::vector<uint8_t> d) {
  // This is the last byte of the quoted destination, at 47; it turns 2001:db8::2 into 2001:db8::3.
  d[8 + 24 + 15] = 3;
  return d;
}

// Sender and hop limit are handed over beside the message because its bytes contain no IPv6 header
// to read them from. The scope of 3 must not show in the address text, which is expected as plain
// 2001:db8::7.
TIcmpv6Meta Meta6() {
  TIcmpv6Meta meta;
  const uint8_t sender[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(meta.Sender.Bytes, sender, 16);
  meta.Sender.ScopeId = 3;
  meta.HopLimit = 61;
  return meta;
}

TEST(ClassifyIcmpv6Message, TableOfMessages) {
  // The quoted header is taken as 40 bytes, so the limits are fixed: 8 for the header, 12 for an
  // echo's stamp, 56 for the quoted identifier and sequence number, 60 for the quoted stamp.
  // Packet too big (2) and parameter problem (4) raise when they quote our request and are ignored
  // when they quote another.
  const TClassifyCase cases[] = {
      {"echo reply", Echo6(129, Ours, OurSequence), 52, true, 129, eoReply, nullptr},
      {"echo request (own, on loopback)", Echo6(128, Ours, OurSequence), 52, true, 128, eoReply,
       nullptr},
      {"unreachable quoting the request", Error6(1, Ours, OurSequence), 100, true, 1, eoUnreachable,
       nullptr},
      {"time exceeded quoting the request", Error6(3, Ours, OurSequence), 100, true, 3,
       eoTtlExpired, nullptr},
      {"packet too big quoting the request", Error6(2, Ours, OurSequence), 100, false, 0, eoReply,
       "Non-echo type response received"},
      {"parameter problem quoting the request", Error6(4, Ours, OurSequence), 100, false, 0,
       eoReply, "Non-echo type response received"},
      {"packet too big about other traffic", Error6(2, Ours + 1, OurSequence), 100, false, 0,
       eoReply, nullptr},
      {"parameter problem quoting an earlier request", Error6(4, Ours, OurSequence, EarlierStamp),
       100, false, 0, eoReply, nullptr},
      {"unreachable about other traffic", Error6(1, Ours, 7), 100, false, 0, eoReply, nullptr},
      {"time exceeded, other identifier", Error6(3, 1, OurSequence), 100, false, 0, eoReply,
       nullptr},
      {"router solicitation", Informational6(133), 100, false, 0, eoReply, nullptr},
      {"router advertisement", Informational6(134), 100, false, 0, eoReply, nullptr},
      {"neighbour solicitation", Informational6(135), 100, false, 0, eoReply, nullptr},
      {"neighbour advertisement", Informational6(136), 100, false, 0, eoReply, nullptr},
      {"redirect", Informational6(137), 100, false, 0, eoReply, nullptr},
      {"multicast listener query", Informational6(130), 100, false, 0, eoReply, nullptr},
      {"multicast listener report v2", Informational6(143), 100, false, 0, eoReply, nullptr},
      {"7 bytes", Echo6(129, Ours, OurSequence), 7, false, 0, eoReply, "Not enough bytes received"},
      {"1 byte", Echo6(129, Ours, OurSequence), 1, false, 0, eoReply, "Not enough bytes received"},
      {"8 bytes, no stamp echoed", Echo6(129, Ours, OurSequence), 8, false, 0, eoReply, nullptr},
      {"11 bytes, stamp cut off", Echo6(129, Ours, OurSequence), 11, false, 0, eoReply, nullptr},
      {"12 bytes, stamp just in", Echo6(129, Ours, OurSequence), 12, true, 129, eoReply, nullptr},
      {"echo reply, other sequence", Echo6(129, Ours, OurSequence + 1), 52, false, 0, eoReply,
       nullptr},
      {"echo reply, other identifier", Echo6(129, Ours + 1, OurSequence), 52, false, 0, eoReply,
       nullptr},
      {"echo request, other identifier", Echo6(128, 0x0101, OurSequence), 52, false, 0, eoReply,
       nullptr},
      {"echo reply, earlier stamp", Echo6(129, Ours, OurSequence, EarlierStamp), 52, false, 0,
       eoReply, nullptr},
      {"echo reply, stamp's high byte off", Echo6(129, Ours, OurSequence, HighByteOff), 52, false,
       0, eoReply, nullptr},
      {"IPv4 echo reply type", Echo6(0, Ours, OurSequence), 52, false, 0, eoReply, nullptr},
      {"unreachable too short for the quoted fields", Error6(1, Ours, OurSequence), 55, false, 0,
       eoReply, nullptr},
      {"unreachable, 8 bytes quoted", Error6(1, Ours, OurSequence), 56, true, 1, eoUnreachable,
       nullptr},
      {"unreachable, 8 bytes quoted, earlier stamp beyond",
       Error6(1, Ours, OurSequence, EarlierStamp), 56, true, 1, eoUnreachable, nullptr},
      {"time exceeded, stamp cut short, earlier stamp", Error6(3, Ours, OurSequence, EarlierStamp),
       59, true, 3, eoTtlExpired, nullptr},
      {"unreachable, just long enough for the stamp", Error6(1, Ours, OurSequence), 60, true, 1,
       eoUnreachable, nullptr},
      {"unreachable, just long enough, earlier stamp", Error6(1, Ours, OurSequence, EarlierStamp),
       60, false, 0, eoReply, nullptr},
      {"time exceeded, header only", Error6(3, Ours, OurSequence), 8, false, 0, eoReply, nullptr},
      {"unreachable, request to another target", ToOtherTarget6(Error6(1, Ours, OurSequence)), 100,
       false, 0, eoReply, nullptr},
      {"unreachable, 8 bytes quoted, another target", ToOtherTarget6(Error6(1, Ours, OurSequence)),
       56, false, 0, eoReply, nullptr},
      {"packet too big, another target", ToOtherTarget6(Error6(2, Ours, OurSequence)), 100, false,
       0, eoReply, nullptr},
      {"unreachable, quote too short for the destination", Error6(1, Ours, OurSequence), 47, false,
       0, eoReply, nullptr},
      {"unreachable, quoted header only", Error6(1, Ours, OurSequence), 48, false, 0, eoReply,
       nullptr},
      {"echo reply, whatever its quote would say", ToOtherTarget6(Echo6(129, Ours, OurSequence)),
       52, true, 129, eoReply, nullptr},
  };
  for (const TClassifyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReplyStatus result;
    result.ByteCount = -7;
    if (c.Raises) {
      try {
        ClassifyIcmpv6Message(c.Bytes.data(), c.N, Meta6(), OurKey6, result);
        ADD_FAILURE() << "no exception";
      } catch (const EIdIcmpException& e) {
        EXPECT_STREQ(e.what(), c.Raises);
        EXPECT_STREQ(e.ClassName(), "EIdIcmpException");
      }
      // An exception has to leave the result as untouched as an ignored packet does.
      EXPECT_EQ(result.ByteCount, -7);
      continue;
    }
    EXPECT_EQ(ClassifyIcmpv6Message(c.Bytes.data(), c.N, Meta6(), OurKey6, result), c.Ends);
    if (!c.Ends) {
      EXPECT_EQ(result.ByteCount, -7) << "an ignored packet leaves the result alone";
      continue;
    }
    // An echo reply of 52 bytes is reported as 92, which keeps the count comparable with IPv4,
    // where the header is part of what was received.
    EXPECT_EQ(result.ByteCount, 40 + c.N) << "the IPv6 header counts";
    EXPECT_EQ(result.SourceAddress, "2001:db8::7");
    EXPECT_EQ(result.IcmpType, c.IcmpType);
    EXPECT_EQ(result.Sequence, OurSequence);
    EXPECT_EQ(result.IpTtl, 61);
    EXPECT_EQ(result.Outcome, c.Outcome);
    EXPECT_EQ(result.RoundTripMs, 0u);
  }
}

TEST(ClassifyIcmpv6Message, ReadsNothingPastTheCount) {
  // Shortest is 8 in the first two rows because 7 bytes already raise an exception.
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Shortest, Size;
    bool EndsShorter;
  } cases[] = {
      {"unreachable", Error6(1, Ours, OurSequence), 8, 56, false},
      {"echo reply", Echo6(129, Ours, OurSequence), 8, 12, false},
      {"unreachable, earlier stamp", Error6(1, Ours, OurSequence, EarlierStamp), 56, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> exact = c.Bytes;
    exact.resize(static_cast<size_t>(c.Size));
    TReplyStatus result;
    EXPECT_EQ(ClassifyIcmpv6Message(exact.data(), c.Size, Meta6(), OurKey6, result),
              !c.EndsShorter);
    for (int n = c.Shortest; n < c.Size; ++n) {
      EXPECT_EQ(ClassifyIcmpv6Message(exact.data(), n, Meta6(), OurKey6, result), c.EndsShorter)
          << n;
    }
  }
}

TEST(ClassifyIcmpv6Message, NothingArrivedIsTheNoReplyResult) {
  TReplyStatus result{99, "::1", 129, 1, 77, 64, eoUnreachable, ""};
  EXPECT_TRUE(
      ClassifyIcmpv6Message(nullptr, 0, Meta6(), {Ours, 4711, OurStamp, OurTarget6}, result));
  const TReplyStatus expected{0, "0.0.0.0", 0, 4711, 0, 0, eoNoReply, ""};
  EXPECT_EQ(result.ByteCount, expected.ByteCount);
  EXPECT_EQ(result.SourceAddress, expected.SourceAddress);
  EXPECT_EQ(result.IcmpType, expected.IcmpType);
  EXPECT_EQ(result.Sequence, expected.Sequence);
  EXPECT_EQ(result.IpTtl, expected.IpTtl);
  EXPECT_EQ(result.Outcome, expected.Outcome);
}

// The ICMPv6 request is the ICMP one with type 128 and the checksum left to
// the system.
TEST(MakeIcmpv6EchoRequest, TypeAndChecksumOnly) {
  uint8_t ip4[EchoRequestSize];
  uint8_t ip6[EchoRequestSize];
  // Both buffers start as the same ICMP request, so any difference found later was made by
  // MakeIcmpv6EchoRequest, which changes a finished request in place.
  WriteEchoRequest(ip4, 0xFFEE, 3489, 0x89ABCDEF, ProbeText);
  WriteEchoRequest(ip6, 0xFFEE, 3489, 0x89ABCDEF, ProbeText);
  MakeIcmpv6EchoRequest(ip6);
  EXPECT_EQ(ip6[0], 128);
  EXPECT_EQ(ip6[1], 0);
  // WriteEchoRequest has already put an ICMP checksum here, which has to be cleared again.
  EXPECT_EQ(ip6[2], 0);
  EXPECT_EQ(ip6[3], 0);
  EXPECT_EQ(std::memcmp(ip4 + 4, ip6 + 4, EchoRequestSize - 4), 0);
}

// The classification reads a message that came without its IP header,
// as a socket that strips it delivers one, by its family's table alone.
TEST(ClassifyIcmpMessage, AMessageWithoutItsHeaderByItsFamilysTable) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    // A reference, because the loop picks the key by comparing addresses: a copy of IcmpIPv6 would
    // compare unequal and get the IPv4 key.
    const TIcmpFamily& Family;
    // No value means that the message is not an answer to our request.
    std::optional<TEchoOutcome> Expected;
  } cases[] = {
      {"an IPv4 echo reply of ours", Echo6(IcmpEchoReply, Ours, OurSequence), IcmpIPv4, eoReply},
      {"an IPv4 echo reply of another's", Echo6(IcmpEchoReply, Ours + 1, OurSequence), IcmpIPv4,
       std::nullopt},
      {"an ICMPv6 echo reply of ours", Echo6(Icmpv6EchoReply, Ours, OurSequence), IcmpIPv6,
       eoReply},
      {"the ICMPv6 echo reply type over IPv4", Echo6(Icmpv6EchoReply, Ours, OurSequence), IcmpIPv4,
       std::nullopt},
      {"an ICMPv6 time exceeded of ours", Error6(Icmpv6TimeExceeded, Ours, OurSequence), IcmpIPv6,
       eoTtlExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIcmpMessageView message(TWireView(c.Bytes.data(), 64, 0));
    const TEchoKey key = &c.Family == &IcmpIPv6 ? OurKey6 : OurKey;
    // The same bytes can count or not depending on the family: type 129 is a reply by the IPv6
    // table and nothing of ours by the IPv4 one.
    EXPECT_EQ(ClassifyIcmpMessage(message, 0, c.Family, key), c.Expected);
  }
}

// The stamps of one run's requests: the run's base plus the tick count, but
// never one that an earlier request of the run already carries.
TEST(TEchoStamps, EachRequestOfARunHasAStampOfItsOwn) {
  // A stamp is base plus ticks unless that is not ahead of the last one issued; then it is the
  // last one plus 1. Ticks 500, 500, 500, 501, 510 give 500, 501, 502, 503, 510: the fourth
  // reading is already used up, the fifth is ahead again. Being ahead is judged across the wrap,
  // so 2 follows 0xFFFFFFFF unchanged.
  const struct {
    const char* Name;
    uint32_t Base;
    std::vector<uint32_t> Ticks, Stamps;
  } cases[] = {
      {"probes seconds apart", 0, {1000, 9005, 17010}, {1000, 9005, 17010}},
      {"a first tick of 0", 0, {0, 8000}, {0, 8000}},
      {"probes within one tick", 0, {500, 500, 500, 501, 510}, {500, 501, 502, 503, 510}},
      {"a tick reading that goes back", 0, {700, 650, 702}, {700, 701, 702}},
      {"across the wrap of the counter", 0, {0xFFFFFFFE, 0xFFFFFFFF, 2}, {0xFFFFFFFE, 0xFFFFFFFF, 2}},
      {"within one tick at the wrap", 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0, 1}},
      {"a run's base", 0x12345678, {1000, 1000, 9005}, {0x12345A60, 0x12345A61, 0x123479A5}},
      {"a base that wraps the sum", 0xFFFFFF00, {0xF0, 0x100, 0x100}, {0xFFFFFFF0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // One object serves a whole run, since each stamp depends on the ones issued before it. A
    // first tick of 0 with base 0 must still give 0, so the fresh object may not treat 0 as
    // already issued.
    TEchoStamps stamps(c.Base);
    std::vector<uint32_t> issued;
    for (uint32_t ticks : c.Ticks) issued.push_back(stamps.Next(ticks));
    EXPECT_EQ(issued, c.Stamps);
  }
}

TEST(TIdIcmpClient, Defaults) {
  TIdIcmpClient client(platform::SystemClock());
  EXPECT_EQ(client.Host, "");
  EXPECT_EQ(client.Port, 0);
  // Protocol number 1 is ICMP.
  EXPECT_EQ(client.Protocol, 1);
  EXPECT_EQ(client.ReceiveTimeout, 5000);
  // The same number as OurSequence, the one the tables above are built with.
  EXPECT_EQ(client.SequenceNumber(), 3489);
  EXPECT_FALSE(client.OnReply);
  const TReplyStatus& last = client.LastReply();
  EXPECT_EQ(last.ByteCount, 0);
  EXPECT_EQ(last.SourceAddress, "");
  // Before the first exchange the last reply is a blank status whose outcome reads eoReply, with
  // an empty address, unlike the no-reply result with eoNoReply and 0.0.0.0. The outcome alone
  // therefore does not tell that a reply has arrived.
  EXPECT_EQ(last.Outcome, eoReply);
}

}  // namespace
