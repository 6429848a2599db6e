#include "IdRawBase.h"

#include <algorithm>
#include <cstring>

#include "IdException.h"

namespace {

constexpr int IPv4HeaderSize = 20;
constexpr int IPv6HeaderSize = 40;
constexpr int IcmpHeaderSize = 8;
constexpr uint8_t ProtocolIcmp = 1;
constexpr uint8_t ProtocolIcmpv6 = 58;
// In front of a message read from an ICMP datagram socket: the longest
// IPv4 header, an ICMP error's header and the quoted header.
constexpr int RebuiltRoom = 60 + IcmpHeaderSize + 60;
constexpr int ReadRoom = 2048;

void PutBigEndian16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// An IPv4 header of length bytes, its options zero, for an ICMP datagram of
// total bytes.
void PutIPv4Header(uint8_t* at, int length, int total, int ttl, const TIdIPv4& source,
                   const TIdIPv4& destination = {}) {
  std::memset(at, 0, length);
  at[0] = static_cast<uint8_t>(0x40 | length / 4);
  PutBigEndian16(at + 2, total);
  at[8] = static_cast<uint8_t>(ttl);
  at[9] = ProtocolIcmp;
  std::memcpy(at + 12, source.Bytes, 4);
  std::memcpy(at + 16, destination.Bytes, 4);
}

// The fixed IPv6 header of a quoted ICMPv6 message of payload bytes to
// destination; the source is not told and stays zero.
void PutIPv6Header(uint8_t* at, int payload, const TIdIPv6& destination) {
  std::memset(at, 0, IPv6HeaderSize);
  at[0] = 0x60;
  PutBigEndian16(at + 4, payload);
  at[6] = ProtocolIcmpv6;
  std::memcpy(at + 24, destination.Bytes, 16);
}

void PutIcmpErrorHeader(uint8_t* at, const TIcmpArrival& arrival) {
  std::memset(at, 0, IcmpHeaderSize);
  at[0] = arrival.ErrorType;
  at[1] = arrival.ErrorCode;
}

// What goes in front of the n bytes read at message: the headers a raw
// socket would have read with them. Returns where the rebuilt bytes start.
uint8_t* RebuildIPv4(uint8_t* message, int n, const TIcmpArrival& arrival) {
  const int header = IPv4HeaderSize + arrival.IPv4OptionsSize;
  if (!arrival.bError) {
    PutIPv4Header(message - header, header, header + n, arrival.HopLimit, arrival.From.IPv4);
    return message - header;
  }
  // The classifier takes the quoted header to be as long as the outer one.
  uint8_t* start = message - (2 * header + IcmpHeaderSize);
  PutIPv4Header(start, header, 2 * header + IcmpHeaderSize + n, arrival.HopLimit,
                arrival.From.IPv4);
  PutIcmpErrorHeader(start + header, arrival);
  PutIPv4Header(start + header + IcmpHeaderSize, header, header + n, 0, TIdIPv4{},
                arrival.About.IPv4);
  return start;
}

uint8_t* RebuildIPv6(uint8_t* message, int n, const TIcmpArrival& arrival) {
  if (!arrival.bError) return message;
  uint8_t* start = message - (IcmpHeaderSize + IPv6HeaderSize);
  PutIcmpErrorHeader(start, arrival);
  PutIPv6Header(start + IcmpHeaderSize, n, arrival.About.IPv6);
  return start;
}

}  // namespace

TIdSocketHandle& TIdRawBase::Binding() {
  if (FBinding.HandleAllocated() && FBinding.Version() != FVersion) FBinding.CloseSocket();
  if (!FBinding.HandleAllocated()) {
    OpenSocket();
    SocketOpened();
  }
  FBinding.SetTimeToLive(TTL);
  return FBinding;
}

// Linux refuses a raw socket without the privilege with EPERM, and an ICMP
// datagram socket outside ping_group_range with EACCES, Windows a raw socket
// without administrator rights with WSAEACCES: all read as 10013. On
// Windows the system's echo service stands for the datagram socket.
void TIdRawBase::OpenSocket() {
  const int protocol = FVersion == TIdIPVersion::IPv6 ? ProtocolIPv6 : Protocol;
  if (FBinding.TryAllocateSocket(TIdSocketType::Raw, protocol, FVersion)) return;
  if (!bDatagramWhenRefused || TIdStack::WSGetLastError() != Id_WSAEACCES ||
      !FBinding.TryAllocateSocket(TIdSocketType::IcmpDatagram, protocol, FVersion)) {
    throw EIdInvalidSocket(RSCannotAllocateSocket);
  }
}

bool TIdRawBase::OnDatagramSocket() const {
  return FBinding.HandleAllocated() && FBinding.Type() == TIdSocketType::IcmpDatagram;
}

// The port goes on the wire most significant byte first.
uint16_t TIdRawBase::SystemEchoIdentifier() {
  const uint16_t port = FBinding.LocalAddress().Port;
  return static_cast<uint16_t>(port >> 8 | port << 8);
}

void TIdRawBase::Send(const std::string& host, int port, const void* buffer, int size) {
  const TIdIPv4 address = Stack.ResolveHost(host);
  const int sent = Binding().SendTo(address, port, buffer, size);
  if (sent != size) throw EIdNotAllBytesSent(RSNotAllBytesSent);
}

void TIdRawBase::Send(const TIdSocketAddress& to, const void* buffer, int size) {
  FVersion = to.Version;
  const int sent = Binding().SendTo(to, buffer, size);
  if (sent != size) throw EIdNotAllBytesSent(RSNotAllBytesSent);
}

bool TIdRawBase::WaitForDatagram(void* buffer, int size, int& timeoutMs) {
  if (size <= 0 || buffer == nullptr) return false;
  if (timeoutMs < 0) timeoutMs = ReceiveTimeout;
  return FBinding.Readable(timeoutMs);
}

int TIdRawBase::ReceiveBuffer(void* buffer, int size, int timeoutMs) {
  if (!WaitForDatagram(buffer, size, timeoutMs)) return 0;
  if (OnDatagramSocket()) {
    TIdSocketAddress from;
    int hopLimit = 0;
    return ReceiveAsRaw(buffer, size, from, hopLimit);
  }
  return FBinding.Receive(buffer, size);
}

int TIdRawBase::ReceiveBuffer(void* buffer, int size, int timeoutMs, TIdSocketAddress& from,
                              int& hopLimit) {
  if (!WaitForDatagram(buffer, size, timeoutMs)) return 0;
  if (OnDatagramSocket()) return ReceiveAsRaw(buffer, size, from, hopLimit);
  return FBinding.ReceiveFrom(buffer, size, from, hopLimit);
}

// Read behind room enough for the headers, rebuilt in front, then copied
// out as far as size reaches.
int TIdRawBase::ReceiveAsRaw(void* buffer, int size, TIdSocketAddress& from, int& hopLimit) {
  uint8_t read[RebuiltRoom + ReadRoom];
  uint8_t* message = read + RebuiltRoom;
  TIcmpArrival arrival;
  const int n = FBinding.ReceiveIcmp(message, std::min(size, ReadRoom), arrival);
  if (n < 0) return -1;
  from = arrival.From;
  hopLimit = arrival.HopLimit;
  const bool bIPv6 = FBinding.Version() == TIdIPVersion::IPv6;
  const uint8_t* start =
      bIPv6 ? RebuildIPv6(message, n, arrival) : RebuildIPv4(message, n, arrival);
  const int total = std::min(static_cast<int>(message + n - start), size);
  std::memcpy(buffer, start, total);
  return total;
}
