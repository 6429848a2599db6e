#include "IcmpWire.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int DataSize = 32;

void PutLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittleEndian32(uint8_t* at, uint32_t value) {
  PutLittleEndian16(at, static_cast<uint16_t>(value));
  PutLittleEndian16(at + 2, static_cast<uint16_t>(value >> 16));
}

constexpr TIcmpTypeRow IPv4Types[] = {
    {IcmpEchoReply, true, eoReply},
    {IcmpEchoRequest, true, eoReply},
    {IcmpUnreachable, false, eoUnreachable},
    {IcmpTimeExceeded, false, eoTtlExpired},
};

constexpr TIcmpTypeRow IPv6Types[] = {
    {Icmpv6EchoReply, true, eoReply},
    {Icmpv6EchoRequest, true, eoReply},
    {Icmpv6Unreachable, false, eoUnreachable},
    {Icmpv6TimeExceeded, false, eoTtlExpired},
};

// A router that forwards the request back onto the link it came from says
// so with a redirect, and still forwards it; source quench is obsolete
// (RFC 6633).
constexpr uint8_t IPv4Advice[] = {IcmpSourceQuench, IcmpRedirect};

bool IsAdvice(const TIcmpFamily& family, uint8_t type) {
  return std::find(family.Advice.begin(), family.Advice.end(), type) != family.Advice.end();
}

const TIcmpTypeRow* RowOf(const TIcmpFamily& family, uint8_t type) {
  for (const TIcmpTypeRow& row : family.Types) {
    if (row.Type == type) return &row;
  }
  return nullptr;
}

// Where an answer keeps what it echoes of the request: an echo message in
// itself, any other message in the request it quotes.
TIcmpMessageView EchoedRequest(const TIcmpMessageView& message, const TIcmpTypeRow* row,
                               int receivedHeaderLength, const TIcmpFamily& family) {
  if (row && row->bEcho) return message;
  const int quoted = family.QuotedHeaderSize ? family.QuotedHeaderSize : receivedHeaderLength;
  return message.QuotedRequest(quoted);
}

// Whether the answer, as far as its bytes go, echoes the request. An echo
// message carries the stamp; a router may quote no more of the request than
// its first 8 bytes, and then identifier and sequence number decide.
bool EchoesRequest(const TIcmpMessageView& echoed, bool bEchoMessage, const TEchoKey& request) {
  if (!echoed.Holds(TIcmpEchoLayout::HeaderSize)) return false;
  if (echoed.Identifier() != request.Identifier || echoed.Sequence() != request.Sequence) {
    return false;
  }
  if (echoed.Holds(TIcmpMessageView::StampEnd)) return echoed.Stamp() == request.Stamp;
  return !bEchoMessage;
}

void SetNoReply(uint16_t sequence, TReplyStatus& result) {
  result = TReplyStatus{0, "0.0.0.0", 0, sequence, 0, 0, eoNoReply, ""};
}

// Fills all but RoundTripMs, which is the exchange's to set.
void SetAnswer(int byteCount, std::string sourceAddress, uint8_t type, uint16_t sequence,
               uint8_t ttl, TEchoOutcome outcome, TReplyStatus& result) {
  result.ByteCount = byteCount;
  result.SourceAddress = std::move(sourceAddress);
  result.IcmpType = type;
  result.Sequence = sequence;
  result.IpTtl = ttl;
  result.Outcome = outcome;
}

[[noreturn]] void RaiseNotEnoughBytes() { throw EIdIcmpException("Not enough bytes received"); }

}  // namespace

// The destination address lies 16 bytes into an IPv4 header, 24 into an
// IPv6 one.
const TIcmpFamily IcmpIPv4{IPv4Types, 256, 0, 16, IPv4Advice};
const TIcmpFamily IcmpIPv6{IPv6Types, Icmpv6FirstInformational, IPv6HeaderSize, 24};

uint16_t InternetChecksum(const uint8_t* bytes, int size) {
  uint32_t sum = 0;
  for (int i = 0; i + 1 < size; i += 2) {
    uint16_t word;
    std::memcpy(&word, bytes + i, 2);
    sum += word;
  }
  if (size % 2) {
    uint16_t word = 0;
    std::memcpy(&word, bytes + size - 1, 1);
    sum += word;
  }
  uint32_t s = (sum >> 16) + (sum & 0xFFFF);
  s += s >> 16;
  return static_cast<uint16_t>(~s);
}

void WriteEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t ticks,
                      const std::string& dataText) {
  using L = TIcmpEchoLayout;
  std::memset(out, 0, EchoRequestSize);
  out[L::Type] = IcmpEchoRequest;
  PutLittleEndian16(out + L::Identifier, identifier);
  PutLittleEndian16(out + L::Sequence, sequence);
  PutLittleEndian32(out + L::Stamp, ticks);
  for (int i = 0; i < DataSize; ++i) {
    out[L::Data + i] =
        static_cast<size_t>(i) < dataText.size() ? static_cast<uint8_t>(dataText[i]) : 'E';
  }
  const uint16_t checksum = InternetChecksum(out, EchoRequestSize);
  std::memcpy(out + L::Checksum, &checksum, 2);
}

void MakeIcmpv6EchoRequest(uint8_t* request) {
  request[TIcmpEchoLayout::Type] = Icmpv6EchoRequest;
  request[TIcmpEchoLayout::Checksum] = 0;
  request[TIcmpEchoLayout::Checksum + 1] = 0;
}

std::optional<TEchoOutcome> ClassifyIcmpMessage(const TIcmpMessageView& message,
                                                int receivedHeaderLength, const TIcmpFamily& family,
                                                const TEchoKey& key) {
  if (!message.Holds(TIcmpEchoLayout::HeaderSize)) RaiseNotEnoughBytes();
  const uint8_t type = message.Type();
  const TIcmpTypeRow* row = RowOf(family, type);
  const bool bEcho = row && row->bEcho;
  if (!bEcho && (type >= family.FirstInformational || IsAdvice(family, type))) {
    return std::nullopt;
  }
  // Router advertisements, redirects about other hosts' traffic and the like
  // reach every raw socket: a message of another type ends the exchange only
  // when it is about this very request. Monitors in one network namespace
  // may send the same identifier and sequence number, and a router that
  // quotes only the first 8 bytes of a request quotes no stamp: then the
  // destination tells whose request it was.
  if (!bEcho && !message.QuotesDestination(family.QuotedDestination, key.Target)) {
    return std::nullopt;
  }
  if (!EchoesRequest(EchoedRequest(message, row, receivedHeaderLength, family), bEcho, key)) {
    return std::nullopt;
  }
  if (!row) throw EIdIcmpException("Non-echo type response received");
  return row->Outcome;
}

bool ClassifyDatagram(const uint8_t* datagram, int n, const TEchoKey& key, TReplyStatus& result) {
  if (n == 0) {
    SetNoReply(key.Sequence, result);
    return true;
  }
  const TIPv4HeaderView ip(datagram, n);
  // The header fields read from every datagram (time-to-live, source
  // address) lie within the fixed part, whatever its length field says.
  if (!ip.Holds(TIPv4HeaderView::FixedSize)) RaiseNotEnoughBytes();
  const TIcmpMessageView message = ip.Message();
  const auto outcome = ClassifyIcmpMessage(message, ip.HeaderLength(), IcmpIPv4, key);
  if (!outcome) return false;
  SetAnswer(n, TIdStack::InAddrToString(ip.SourceAddress()), message.Type(), key.Sequence,
            ip.TimeToLive(), *outcome, result);
  return true;
}

bool ClassifyIcmpv6Message(const uint8_t* message, int n, const TIcmpv6Meta& meta,
                           const TEchoKey& key, TReplyStatus& result) {
  if (n == 0) {
    SetNoReply(key.Sequence, result);
    return true;
  }
  const TIcmpv6MessageView icmp(message, n);
  const auto outcome = ClassifyIcmpMessage(icmp, 0, IcmpIPv6, key);
  if (!outcome) return false;
  char source[TIdStack::Inet6TextSize];
  TIdStack::In6AddrToText(meta.Sender.Bytes, source);
  SetAnswer(IPv6HeaderSize + n, source, icmp.Type(), key.Sequence, meta.HopLimit, *outcome, result);
  return true;
}
