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

// Where an answer keeps the identifier and sequence number it echoes: right
// in an echo message, inside the quoted request of an error message (whose
// IP header is taken to be as long as the outer one). -1 when the datagram
// is too short to hold them.
int EchoedFieldsOffset(uint8_t type, int headerLength, int n) {
  const int offset = type == IcmpUnreachable || type == IcmpTimeExceeded
                         ? 2 * headerLength + 12
                         : headerLength + 4;
  return offset + 4 <= n ? offset : -1;
}

bool IsClassifiedType(uint8_t type) {
  return type == IcmpEchoReply || type == IcmpEchoRequest || type == IcmpUnreachable ||
         type == IcmpTimeExceeded;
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
                      TReplyStatus& result) {
  if (n == 0) {
    result = TReplyStatus{0, "0.0.0.0", 0, sequence, 0, 0, eoNoReply};
    return true;
  }
  const int headerLength = (datagram[0] & 0x0F) * 4;
  if (n < headerLength + 8 || n < MinimumIpHeaderSize) {
    throw EIdIcmpException("Not enough bytes received");
  }
  const uint8_t type = datagram[headerLength];
  if (!IsClassifiedType(type)) throw EIdIcmpException("Non-echo type response received");
  const int echoed = EchoedFieldsOffset(type, headerLength, n);
  if (echoed < 0) return false;
  if (LittleEndian16(datagram + echoed) != identifier) return false;
  const uint16_t echoedSequence = LittleEndian16(datagram + echoed + 2);
  if (echoedSequence != sequence) return false;
  result.ByteCount = n;
  result.SourceAddress = TIdStack::TInAddrToString(datagram + 12);
  result.IcmpType = type;
  result.Sequence = echoedSequence;
  result.IpTtl = datagram[8];
  result.Outcome = OutcomeOf(type);
  return true;
}

// ---- The client -----------------------------------------------------------------

TIdIcmpClient::TIdIcmpClient() {
  Protocol = 1;
  ReceiveTimeout = 5000;
}

void TIdIcmpClient::EchoOnce(const std::string& DataText, uint16_t SequenceOverride) {
  if (SequenceOverride != 0) FSequenceNumber = SequenceOverride;
  BuildEchoRequest(DataText);
  const uint32_t start = platform::GetTickCount();
  TransmitRequest();
  TReplyStatus result;
  AwaitReply(ReceiveTimeout, result);
  FLastReply = result;
  const uint32_t roundTrip = TickDifference(start, platform::GetTickCount());
  Binding().CloseSocket();
  FLastReply.RoundTripMs = roundTrip;
  FireReply();
  ++FSequenceNumber;
}

void TIdIcmpClient::BuildEchoRequest(const std::string& DataText) {
  RequestSize = EchoRequestSize;
  FIdentifier = static_cast<uint16_t>(platform::GetCurrentProcessId());
  ::BuildEchoRequest(OutBuffer, FIdentifier, FSequenceNumber, platform::GetTickCount(), DataText);
}

void TIdIcmpClient::TransmitRequest() { Send(Host, Port, OutBuffer, RequestSize); }

void TIdIcmpClient::AwaitReply(int timeoutMs, TReplyStatus& result) {
  std::memset(InBuffer, 0, sizeof InBuffer);
  bool bFiltered = false;
  const uint32_t start = platform::GetTickCount();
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
    const int64_t elapsed = TickDifference(start, platform::GetTickCount());
    remaining = static_cast<int>(timeoutMs - elapsed);
    if (remaining <= 0) {
      ClassifyPacket(0, result);
      return;
    }
  }
}

bool TIdIcmpClient::ClassifyPacket(int n, TReplyStatus& result) {
  return ClassifyDatagram(InBuffer, n, FIdentifier, FSequenceNumber, result);
}

void TIdIcmpClient::FireReply() {
  if (OnReply) OnReply(*this, FLastReply);
}
