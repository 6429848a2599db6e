#include "IdIcmpClient.h"

#include <cstring>

#include "IcmpWire.h"
#include "Platform.h"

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

bool IsEchoType(uint8_t type) { return type == IcmpEchoReply || type == IcmpEchoRequest; }

struct TRequestKey {
  uint16_t Identifier;
  uint16_t Sequence;
  uint32_t Stamp;
};

// Where an answer keeps what it echoes of the request: an echo message in
// itself, any other message in the request it quotes, whose IPv4 header is
// taken to be as long as the outer one.
TIcmpMessageView EchoedRequest(const TIPv4HeaderView& ip) {
  const TIcmpMessageView message = ip.Message();
  return IsEchoType(message.Type()) ? message : message.QuotedRequest(ip.HeaderLength());
}

// Whether the answer, as far as its bytes go, echoes the request. An echo
// message carries the stamp; a router may quote no more of the request than
// its first 8 bytes, and then identifier and sequence number decide.
bool EchoesRequest(const TIcmpMessageView& echoed, bool bEchoMessage, const TRequestKey& request) {
  if (!echoed.Holds(TIcmpEchoLayout::HeaderSize)) return false;
  if (echoed.Identifier() != request.Identifier || echoed.Sequence() != request.Sequence) {
    return false;
  }
  if (echoed.Holds(TIcmpMessageView::StampEnd)) return echoed.Stamp() == request.Stamp;
  return !bEchoMessage;
}

// The header fields read from every datagram (time-to-live, source address)
// lie within the fixed part of the IPv4 header, whatever its length field says.
bool HoldsHeaderAndIcmpHeader(const TIPv4HeaderView& ip) {
  return ip.Holds(TIPv4HeaderView::FixedSize) && ip.Message().Holds(TIcmpEchoLayout::HeaderSize);
}

bool IsClassifiedType(uint8_t type) {
  return IsEchoType(type) || type == IcmpUnreachable || type == IcmpTimeExceeded;
}

TEchoOutcome OutcomeOf(uint8_t type) {
  if (type == IcmpUnreachable) return eoUnreachable;
  if (type == IcmpTimeExceeded) return eoTtlExpired;
  return eoReply;
}

bool IsIcmpv6EchoType(uint8_t type) { return type == Icmpv6EchoReply || type == Icmpv6EchoRequest; }

// Informational messages other than echoes (neighbour discovery, router
// advertisements, multicast listener reports) quote nothing.
bool QuotesNothing(uint8_t type) {
  return type >= Icmpv6FirstInformational && !IsIcmpv6EchoType(type);
}

TIcmpMessageView EchoedRequest(const TIcmpv6MessageView& message) {
  if (IsIcmpv6EchoType(message.Type())) return message;
  return message.QuotedRequest();
}

bool IsClassifiedIcmpv6Type(uint8_t type) {
  return IsIcmpv6EchoType(type) || type == Icmpv6Unreachable || type == Icmpv6TimeExceeded;
}

TEchoOutcome OutcomeOfIcmpv6(uint8_t type) {
  if (type == Icmpv6Unreachable) return eoUnreachable;
  if (type == Icmpv6TimeExceeded) return eoTtlExpired;
  return eoReply;
}

TReplyStatus NoReply(uint16_t sequence) {
  return TReplyStatus{0, "0.0.0.0", 0, sequence, 0, 0, eoNoReply};
}

}  // namespace

// ---- The wire format ------------------------------------------------------------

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

bool ClassifyDatagram(const uint8_t* datagram, int n, uint16_t identifier, uint16_t sequence,
                      uint32_t stamp, TReplyStatus& result) {
  if (n == 0) {
    result = NoReply(sequence);
    return true;
  }
  const TIPv4HeaderView ip(datagram, n);
  if (!HoldsHeaderAndIcmpHeader(ip)) throw EIdIcmpException("Not enough bytes received");
  const uint8_t type = ip.Message().Type();
  // Router advertisements, redirects about other hosts' traffic and the like
  // reach every raw socket: a message of another type ends the exchange only
  // when it is about this very request.
  if (!EchoesRequest(EchoedRequest(ip), IsEchoType(type), {identifier, sequence, stamp})) {
    return false;
  }
  if (!IsClassifiedType(type)) throw EIdIcmpException("Non-echo type response received");
  result.ByteCount = n;
  result.SourceAddress = TIdStack::TInAddrToString(ip.SourceAddress());
  result.IcmpType = type;
  result.Sequence = sequence;
  result.IpTtl = ip.TimeToLive();
  result.Outcome = OutcomeOf(type);
  return true;
}

void MakeIcmpv6EchoRequest(uint8_t* request) {
  request[TIcmpEchoLayout::Type] = Icmpv6EchoRequest;
  request[TIcmpEchoLayout::Checksum] = 0;
  request[TIcmpEchoLayout::Checksum + 1] = 0;
}

bool ClassifyIcmpv6Message(const uint8_t* message, int n, const TIcmpv6Meta& meta,
                           uint16_t identifier, uint16_t sequence, uint32_t stamp,
                           TReplyStatus& result) {
  if (n == 0) {
    result = NoReply(sequence);
    return true;
  }
  const TIcmpv6MessageView icmp(message, n);
  if (!icmp.Holds(TIcmpEchoLayout::HeaderSize)) throw EIdIcmpException("Not enough bytes received");
  const uint8_t type = icmp.Type();
  if (QuotesNothing(type)) return false;
  if (!EchoesRequest(EchoedRequest(icmp), IsIcmpv6EchoType(type), {identifier, sequence, stamp})) {
    return false;
  }
  if (!IsClassifiedIcmpv6Type(type)) throw EIdIcmpException("Non-echo type response received");
  char source[TIdStack::Inet6TextSize];
  TIdStack::TIn6AddrToText(meta.Sender.Bytes, source);
  result.ByteCount = IPv6HeaderSize + n;
  result.SourceAddress = source;
  result.IcmpType = type;
  result.Sequence = sequence;
  result.IpTtl = meta.HopLimit;
  result.Outcome = OutcomeOfIcmpv6(type);
  return true;
}

uint32_t TEchoStamps::Next(uint32_t ticks) {
  // Compared as a signed distance, so that the wrap of the tick counter
  // still counts as later.
  if (bIssued && static_cast<int32_t>(ticks - FLast) <= 0) ticks = FLast + 1;
  bIssued = true;
  FLast = ticks;
  return ticks;
}

// ---- The system's environment -----------------------------------------------------

uint32_t TSystemEchoEnvironment::Ticks() { return platform::TickCount(); }

uint32_t TSystemEchoEnvironment::ProcessId() { return platform::ProcessId(); }

TIdSocketAddress TSystemEchoEnvironment::Resolve(const std::string& host) {
  return FClient.Stack.ResolveTarget(host);
}

void TSystemEchoEnvironment::Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) {
  FClient.Send(to, buffer, size);
}

int TSystemEchoEnvironment::Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) {
  if (FClient.FBinding.Version() != TIdIPVersion::IPv6) {
    return FClient.ReceiveBuffer(buffer, size, timeoutMs);
  }
  TIdSocketAddress from;
  int hopLimit = 0;
  const int n = FClient.ReceiveBuffer(buffer, size, timeoutMs, from, hopLimit);
  meta.Sender = from.IPv6;
  meta.HopLimit = static_cast<uint8_t>(hopLimit);
  return n;
}

void TSystemEchoEnvironment::FilterForeignEchoes(uint16_t identifier) {
  FClient.FBinding.FilterForeignEchoes(identifier);
}

// The close sends nothing, so it closes the binding without the binding
// access, which would set the time-to-live once more.
void TSystemEchoEnvironment::Close() { FClient.FBinding.CloseSocket(); }

// ---- The client -----------------------------------------------------------------

TIdIcmpClient::TIdIcmpClient() {
  Protocol = 1;
  ProtocolIPv6 = 58;
  ReceiveTimeout = 5000;
}

void TIdIcmpClient::SocketOpened() {
  if (FBinding.Version() != TIdIPVersion::IPv6) return;
  static constexpr uint8_t Answers[] = {Icmpv6Unreachable,  Icmpv6PacketTooBig,
                                        Icmpv6TimeExceeded, Icmpv6ParameterProblem,
                                        Icmpv6EchoRequest,  Icmpv6EchoReply};
  FBinding.PassOnlyIcmpv6Types(Answers, sizeof Answers);
}

TIdIcmpClient::TIdIcmpClient(TEchoStamps& stamps) : TIdIcmpClient() { FStamps = &stamps; }

TIdIcmpClient::TIdIcmpClient(TEchoEnvironment& environment) : TIdIcmpClient() {
  FEnvironment = &environment;
}

void TIdIcmpClient::EchoOnce(const std::string& DataText, uint16_t SequenceOverride) {
  if (SequenceOverride != 0) FSequenceNumber = SequenceOverride;
  BuildEchoRequest(DataText);
  const uint32_t start = FEnvironment->Ticks();
  TransmitRequest();
  TReplyStatus result;
  AwaitReply(ReceiveTimeout, result);
  FLastReply = result;
  const uint32_t roundTrip = TickDifference(start, FEnvironment->Ticks());
  FEnvironment->Close();
  FLastReply.RoundTripMs = roundTrip;
  FireReply();
  ++FSequenceNumber;
}

void TIdIcmpClient::BuildEchoRequest(const std::string& DataText) {
  RequestSize = EchoRequestSize;
  FIdentifier = static_cast<uint16_t>(FEnvironment->ProcessId());
  FStamp = FStamps->Next(FEnvironment->Ticks());
  WriteEchoRequest(OutBuffer, FIdentifier, FSequenceNumber, FStamp, DataText);
}

// The target is resolved after the stamp and the start of the round trip
// are taken, so that a look-up counts into the round trip.
void TIdIcmpClient::TransmitRequest() {
  FTarget = FEnvironment->Resolve(Host);
  FTarget.Port = static_cast<uint16_t>(Port);
  if (FTarget.Version == TIdIPVersion::IPv6) MakeIcmpv6EchoRequest(OutBuffer);
  FEnvironment->Send(FTarget, OutBuffer, RequestSize);
}

void TIdIcmpClient::AwaitReply(int timeoutMs, TReplyStatus& result) {
  std::memset(InBuffer, 0, sizeof InBuffer);
  bool bFiltered = false;
  const uint32_t start = FEnvironment->Ticks();
  int remaining = timeoutMs;
  for (;;) {
    const int n = TIdStack::CheckForSocketError(
        FEnvironment->Receive(InBuffer, IcmpBufferSize, remaining, FMeta));
    if (ClassifyPacket(n, result)) return;
    // Other programs' echo traffic is about: from now on the system keeps it
    // from waking this wait. Attached only then, as it costs a little.
    if (!bFiltered) {
      FEnvironment->FilterForeignEchoes(FIdentifier);
      bFiltered = true;
    }
    // The wait ends timeoutMs after it began, however many packets that
    // are not ours arrive meanwhile.
    const int64_t elapsed = TickDifference(start, FEnvironment->Ticks());
    remaining = static_cast<int>(timeoutMs - elapsed);
    if (remaining <= 0) {
      ClassifyPacket(0, result);
      return;
    }
  }
}

bool TIdIcmpClient::ClassifyPacket(int n, TReplyStatus& result) {
  if (FTarget.Version == TIdIPVersion::IPv6) {
    return ClassifyIcmpv6Message(InBuffer, n, FMeta, FIdentifier, FSequenceNumber, FStamp, result);
  }
  return ClassifyDatagram(InBuffer, n, FIdentifier, FSequenceNumber, FStamp, result);
}

void TIdIcmpClient::FireReply() {
  if (OnReply) OnReply(*this, FLastReply);
}
