#include "IdIcmpClient.h"

#include <cstring>

#include "Platform.h"

namespace {

constexpr uint8_t IcmpEchoReply = 0;
constexpr uint8_t IcmpUnreachable = 3;
constexpr uint8_t IcmpEchoRequest = 8;
constexpr uint8_t IcmpTimeExceeded = 11;
constexpr int DataOffset = 20;
constexpr int DataSize = 32;
// The header fields read from every datagram (time-to-live at 8, source
// address at 12-15) lie within the first 20 bytes.
constexpr int MinimumIpHeaderSize = 20;

void PutLittleEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t LittleEndian16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t LittleEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(LittleEndian16(at)) |
         static_cast<uint32_t>(LittleEndian16(at + 2)) << 16;
}

bool IsEchoType(uint8_t type) { return type == IcmpEchoReply || type == IcmpEchoRequest; }

// Where an answer keeps what it echoes of the request: right in an echo
// message, inside the quoted request of any other message (whose IP header
// is taken to be as long as the outer one). The identifier lies there, the
// sequence number 2 bytes and the tick stamp 4 bytes further on.
int EchoedFieldsOffset(uint8_t type, int headerLength) {
  return IsEchoType(type) ? headerLength + 4 : 2 * headerLength + 12;
}

struct TRequestKey {
  uint16_t Identifier;
  uint16_t Sequence;
  uint32_t Stamp;
};

// Whether the answer, as far as its n bytes go, echoes the request. An echo
// message carries the stamp; a router may quote no more of the request than
// its first 8 bytes, and then identifier and sequence number decide.
bool EchoesRequest(const uint8_t* datagram, int n, uint8_t type, int headerLength,
                   const TRequestKey& request) {
  const int at = EchoedFieldsOffset(type, headerLength);
  if (at + 4 > n) return false;
  if (LittleEndian16(datagram + at) != request.Identifier ||
      LittleEndian16(datagram + at + 2) != request.Sequence) {
    return false;
  }
  if (at + 8 <= n) return LittleEndian32(datagram + at + 4) == request.Stamp;
  return !IsEchoType(type);
}

bool IsClassifiedType(uint8_t type) {
  return IsEchoType(type) || type == IcmpUnreachable || type == IcmpTimeExceeded;
}

TEchoOutcome OutcomeOf(uint8_t type) {
  if (type == IcmpUnreachable) return eoUnreachable;
  if (type == IcmpTimeExceeded) return eoTtlExpired;
  return eoReply;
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

void BuildEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t ticks,
                      const std::string& dataText) {
  std::memset(out, 0, EchoRequestSize);
  out[0] = IcmpEchoRequest;
  PutLittleEndian16(out + 4, identifier);
  PutLittleEndian16(out + 6, sequence);
  PutLittleEndian16(out + 8, static_cast<uint16_t>(ticks));
  PutLittleEndian16(out + 10, static_cast<uint16_t>(ticks >> 16));
  for (int i = 0; i < DataSize; ++i) {
    out[DataOffset + i] =
        static_cast<size_t>(i) < dataText.size() ? static_cast<uint8_t>(dataText[i]) : 'E';
  }
  const uint16_t checksum = InternetChecksum(out, EchoRequestSize);
  std::memcpy(out + 2, &checksum, 2);
}

bool ClassifyDatagram(const uint8_t* datagram, int n, uint16_t identifier, uint16_t sequence,
                      uint32_t stamp, TReplyStatus& result) {
  if (n == 0) {
    result = TReplyStatus{0, "0.0.0.0", 0, sequence, 0, 0, eoNoReply};
    return true;
  }
  const int headerLength = (datagram[0] & 0x0F) * 4;
  if (n < headerLength + 8 || n < MinimumIpHeaderSize) {
    throw EIdIcmpException("Not enough bytes received");
  }
  const uint8_t type = datagram[headerLength];
  // Router advertisements, redirects about other hosts' traffic and the like
  // reach every raw socket: a message of another type ends the exchange only
  // when it is about this very request.
  if (!EchoesRequest(datagram, n, type, headerLength, {identifier, sequence, stamp})) return false;
  if (!IsClassifiedType(type)) throw EIdIcmpException("Non-echo type response received");
  result.ByteCount = n;
  result.SourceAddress = TIdStack::TInAddrToString(datagram + 12);
  result.IcmpType = type;
  result.Sequence = sequence;
  result.IpTtl = datagram[8];
  result.Outcome = OutcomeOf(type);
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

// ---- The client -----------------------------------------------------------------

TIdIcmpClient::TIdIcmpClient() {
  Protocol = 1;
  ReceiveTimeout = 5000;
}

TIdIcmpClient::TIdIcmpClient(TEchoStamps& stamps) : TIdIcmpClient() { FStamps = &stamps; }

void TIdIcmpClient::EchoOnce(const std::string& DataText, uint16_t SequenceOverride) {
  if (SequenceOverride != 0) FSequenceNumber = SequenceOverride;
  BuildEchoRequest(DataText);
  const uint32_t start = platform::TickCount();
  TransmitRequest();
  TReplyStatus result;
  AwaitReply(ReceiveTimeout, result);
  FLastReply = result;
  const uint32_t roundTrip = TickDifference(start, platform::TickCount());
  Binding().CloseSocket();
  FLastReply.RoundTripMs = roundTrip;
  FireReply();
  ++FSequenceNumber;
}

void TIdIcmpClient::BuildEchoRequest(const std::string& DataText) {
  RequestSize = EchoRequestSize;
  FIdentifier = static_cast<uint16_t>(platform::ProcessId());
  FStamp = FStamps->Next(platform::TickCount());
  ::BuildEchoRequest(OutBuffer, FIdentifier, FSequenceNumber, FStamp, DataText);
}

void TIdIcmpClient::TransmitRequest() { Send(Host, Port, OutBuffer, RequestSize); }

void TIdIcmpClient::AwaitReply(int timeoutMs, TReplyStatus& result) {
  std::memset(InBuffer, 0, sizeof InBuffer);
  bool bFiltered = false;
  const uint32_t start = platform::TickCount();
  int remaining = timeoutMs;
  for (;;) {
    const int n = TIdStack::CheckForSocketError(ReceiveBuffer(InBuffer, IcmpBufferSize, remaining));
    if (ClassifyPacket(n, result)) return;
    // Other programs' echo traffic is about: from now on the system keeps it
    // from waking this wait. Attached only then, as it costs a little.
    if (!bFiltered) {
      FBinding.FilterForeignEchoes(FIdentifier);
      bFiltered = true;
    }
    // The wait ends timeoutMs after it began, however many packets that
    // are not ours arrive meanwhile.
    const int64_t elapsed = TickDifference(start, platform::TickCount());
    remaining = static_cast<int>(timeoutMs - elapsed);
    if (remaining <= 0) {
      ClassifyPacket(0, result);
      return;
    }
  }
}

bool TIdIcmpClient::ClassifyPacket(int n, TReplyStatus& result) {
  return ClassifyDatagram(InBuffer, n, FIdentifier, FSequenceNumber, FStamp, result);
}

void TIdIcmpClient::FireReply() {
  if (OnReply) OnReply(*this, FLastReply);
}
