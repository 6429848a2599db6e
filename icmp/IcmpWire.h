// The echo client's wire format with names: views over the bytes of a
// received IPv4 datagram and of the ICMP messages in it, views over a
// received ICMPv6 message, and the layout of the echo message that the
// client writes.
#pragma once

#include <cstdint>

/// The ICMP types that an exchange tells apart.
inline constexpr uint8_t IcmpEchoReply = 0;
inline constexpr uint8_t IcmpUnreachable = 3;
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
