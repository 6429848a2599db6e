// The echo client's wire format: the layout of the echo message that the
// client writes, views over the bytes of a received IPv4 datagram, of the
// ICMP messages in it and of a received ICMPv6 message, each family's ICMP
// as a table, and the pure functions that write a request and classify what
// comes back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "EchoResult.h"
#include "IdStack.h"

/// The ICMP types that an exchange tells apart.
inline constexpr uint8_t IcmpEchoReply = 0;
inline constexpr uint8_t IcmpUnreachable = 3;
inline constexpr uint8_t IcmpSourceQuench = 4;
inline constexpr uint8_t IcmpRedirect = 5;
inline constexpr uint8_t IcmpEchoRequest = 8;
inline constexpr uint8_t IcmpTimeExceeded = 11;

/// The ICMPv6 types that an exchange tells apart. Types below 128 are
/// error messages, which quote the packet they are about.
inline constexpr uint8_t Icmpv6Unreachable = 1;
inline constexpr uint8_t Icmpv6PacketTooBig = 2;
inline constexpr uint8_t Icmpv6TimeExceeded = 3;
inline constexpr uint8_t Icmpv6ParameterProblem = 4;
inline constexpr uint8_t Icmpv6FirstInformational = 128;
inline constexpr uint8_t Icmpv6EchoRequest = 128;
inline constexpr uint8_t Icmpv6EchoReply = 129;

/// The fixed IPv6 header, which a received ICMPv6 message comes without.
inline constexpr int IPv6HeaderSize = 40;

/// Where the fields of an ICMP echo message lie, counted from its type byte.
/// Identifier, sequence number and stamp are written least significant byte
/// first, not in network order; a peer echoes them unchanged.
struct TIcmpEchoLayout {
  static constexpr int Type = 0;
  static constexpr int Code = 1;
  static constexpr int Checksum = 2;
  static constexpr int Identifier = 4;
  static constexpr int Sequence = 6;
  static constexpr int Stamp = 8;
  static constexpr int Data = 20;
  /// The ICMP header: type, code, checksum and the 4 bytes after them.
  static constexpr int HeaderSize = 8;
};

/// The bytes of a received datagram from offset At on, up to its count of
/// received bytes. Every read goes through Holds first: a view never reads
/// at or beyond the count, and never forms a pointer beyond it.
class TWireView {
 public:
  TWireView(const uint8_t* datagram, int count, int at)
      : FDatagram(datagram), FCount(count), FAt(at) {}

  /// Whether the datagram reaches size bytes past the view's start.
  bool Holds(int size) const { return FAt + size <= FCount; }

 protected:
  uint8_t Byte(int offset) const { return FDatagram[FAt + offset]; }
  const uint8_t* Bytes(int offset) const { return FDatagram + FAt + offset; }
  uint16_t LittleEndian16(int offset) const {
    return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  uint32_t LittleEndian32(int offset) const {
    return LittleEndian16(offset) | static_cast<uint32_t>(LittleEndian16(offset + 2)) << 16;
  }
  /// A view of the same datagram that starts offset bytes after this one.
  TWireView Beyond(int offset) const { return {FDatagram, FCount, FAt + offset}; }

 private:
  const uint8_t* FDatagram;
  int FCount;
  int FAt;
};

/// An ICMP message: an echo reply or request, or an error message that
/// quotes the start of the datagram it is about.
class TIcmpMessageView : public TWireView {
 public:
  explicit TIcmpMessageView(const TWireView& bytes) : TWireView(bytes) {}

  /// The header; needs Holds(TIcmpEchoLayout::HeaderSize).
  uint8_t Type() const { return Byte(TIcmpEchoLayout::Type); }
  uint16_t Identifier() const { return LittleEndian16(TIcmpEchoLayout::Identifier); }
  uint16_t Sequence() const { return LittleEndian16(TIcmpEchoLayout::Sequence); }
  /// The echoed tick stamp; needs Holds(StampEnd).
  uint32_t Stamp() const { return LittleEndian32(TIcmpEchoLayout::Stamp); }
  static constexpr int StampEnd = TIcmpEchoLayout::Stamp + 4;

  /// The request that an error message quotes, behind the quoted IPv4
  /// header, which is taken to be quotedHeaderLength bytes long: the
  /// quoted header's own length field is not read.
  TIcmpMessageView QuotedRequest(int quotedHeaderLength) const {
    return TIcmpMessageView(Beyond(TIcmpEchoLayout::HeaderSize + quotedHeaderLength));
  }

  /// Whether an error message quotes a datagram sent to destination, whose
  /// bytes lie offset bytes into the quoted IP header; false when the quote
  /// does not reach that far.
  bool QuotesDestination(int offset, std::span<const uint8_t> destination) const {
    const int at = TIcmpEchoLayout::HeaderSize + offset;
    const int size = static_cast<int>(destination.size());
    return Holds(at + size) && std::equal(destination.begin(), destination.end(), Bytes(at));
  }
};

/// The IPv4 header at the start of a received datagram.
class TIPv4HeaderView : public TWireView {
 public:
  TIPv4HeaderView(const uint8_t* datagram, int count) : TWireView(datagram, count, 0) {}

  /// The fixed part, which holds every field read here.
  static constexpr int FixedSize = 20;

  /// The header's length in bytes, options included; needs Holds(1).
  int HeaderLength() const { return (Byte(0) & 0x0F) * 4; }
  /// Needs Holds(FixedSize), like SourceAddress.
  uint8_t TimeToLive() const { return Byte(8); }
  /// The 4 bytes of the source address, in network order.
  const uint8_t* SourceAddress() const { return Bytes(12); }

  /// The ICMP message behind the header.
  TIcmpMessageView Message() const { return TIcmpMessageView(Beyond(HeaderLength())); }
};

/// An ICMPv6 message as a raw ICMPv6 socket delivers it, from its type byte
/// on. Its header and echo fields lie as in ICMP.
class TIcmpv6MessageView : public TIcmpMessageView {
 public:
  TIcmpv6MessageView(const uint8_t* message, int count)
      : TIcmpMessageView(TWireView(message, count, 0)) {}

  /// The request that an error message quotes, behind the quoted fixed
  /// IPv6 header; extension headers in between are not looked for.
  TIcmpMessageView QuotedRequest() const { return TIcmpMessageView::QuotedRequest(IPv6HeaderSize); }
};

// ---- Each family's ICMP, as the classification tells its messages apart ------

/// A type that an exchange ends on, with the outcome it gives. An echo
/// carries the request's fields in itself; any other type quotes the
/// request it is about.
struct TIcmpTypeRow {
  uint8_t Type;
  bool bEcho;
  TEchoOutcome Outcome;
};

/// One address family's ICMP.
struct TIcmpFamily {
  /// The types an exchange ends on; any other type that is about the
  /// client's request raises "Non-echo type response received".
  std::span<const TIcmpTypeRow> Types;
  /// Types from this one on, echoes aside, are informational and quote
  /// nothing; 256 where every type may quote a request.
  int FirstInformational;
  /// The size of the IP header that a message quotes before the request;
  /// 0 where it is taken to be as long as the header of the datagram the
  /// message came in (the quoted header's own length field is not read).
  int QuotedHeaderSize;
  /// Where the destination address lies in the IP header that a message
  /// quotes.
  int QuotedDestination;
  /// Types that only advise the sender (a better route, a plea to slow
  /// down): the request they quote still goes on its way, so they never end
  /// the wait, whether they are about the client's request or not.
  std::span<const uint8_t> Advice = {};
};

/// ICMP over IPv4: echo reply 0 and request 8, unreachable 3 and time
/// exceeded 11; source quench 4 and redirect 5 are advice; any other type
/// may quote a request, behind a header as long as the received one.
extern const TIcmpFamily IcmpIPv4;
/// ICMPv6: echo request 128 and reply 129, unreachable 1 and time exceeded
/// 3; the other informational types quote nothing, the error types quote
/// the request behind a fixed 40-byte IPv6 header.
extern const TIcmpFamily IcmpIPv6;

/// What an answer must echo of the request that the client waits for, and
/// where that request went: an error message is about it only when the
/// header it quotes names Target (4 bytes for IPv4, 16 for IPv6, in network
/// order) as the destination.
struct TEchoKey {
  uint16_t Identifier;
  uint16_t Sequence;
  uint32_t Stamp;
  std::span<const uint8_t> Target;
};

// ---- The wire format, as pure functions over bytes --------------------------

inline constexpr int EchoRequestSize = 52;

/// RFC 1071 checksum of size bytes, each 16-bit word read in the machine's
/// order; the result is stored back in the machine's order.
uint16_t InternetChecksum(const uint8_t* bytes, int size);

/// Writes the 52-byte echo request into out: type 8, code 0, identifier,
/// sequence and tick stamp least significant byte first, 8 zero bytes, the
/// first 32 characters of dataText padded with 'E', then the checksum.
void WriteEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t ticks,
                      const std::string& dataText);

/// Turns the echo request that WriteEchoRequest wrote into the ICMPv6 one:
/// type 128 and a zero checksum, which the system fills in as it sends.
void MakeIcmpv6EchoRequest(uint8_t* request);

/// What one received ICMP message of the family means to the client
/// waiting for the answer to the request key: the outcome when the wait
/// ends on it, nothing when it is not the client's. An echo is the
/// client's when it echoes identifier, sequence and stamp of key; a message
/// of another type when the IP header it quotes names key's target as the
/// destination and the request behind it echoes all three, or, quoted too
/// short to hold the stamp, identifier and sequence. receivedHeaderLength
/// is the IP header the message came behind, 0 when it came without one.
/// Raises EIdIcmpException "Not enough bytes received" when the message
/// does not hold its 8-byte header, and "Non-echo type response received"
/// for a message of the client's of a type outside the family's table.
/// Reads no byte the view does not hold.
std::optional<TEchoOutcome> ClassifyIcmpMessage(const TIcmpMessageView& message,
                                                int receivedHeaderLength, const TIcmpFamily& family,
                                                const TEchoKey& key);

/// What one received IPv4 datagram, IPv4 header first, means to the client
/// waiting for the answer to its request, key: ClassifyIcmpMessage over
/// IcmpIPv4 for the ICMP message behind the header. Returns true and fills
/// result when the wait ends, with the no-reply result for n 0; false when
/// the packet is not the client's.
/// Raises "Not enough bytes received" for a datagram shorter than its
/// header plus 8 bytes. ByteCount is n, SourceAddress and IpTtl come from
/// the header. Reads no byte at or beyond n.
bool ClassifyDatagram(const uint8_t* datagram, int n, const TEchoKey& key, TReplyStatus& result);

/// What the system tells of a received ICMPv6 message besides its bytes.
struct TIcmpv6Meta {
  TIdIPv6 Sender;
  uint8_t HopLimit = 0;
};

/// ClassifyDatagram for the ICMPv6 message of n bytes (no IPv6 header
/// before it) that meta's sender sent, over IcmpIPv6. ByteCount counts the
/// IPv6 header too, SourceAddress is the sender's standard text and IpTtl
/// the hop limit. Reads no byte at or beyond n.
bool ClassifyIcmpv6Message(const uint8_t* message, int n, const TIcmpv6Meta& meta,
                           const TEchoKey& key, TReplyStatus& result);
