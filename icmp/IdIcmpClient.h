// The ICMP echo client: one echo exchange per call over a raw IPv4 socket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "IdException.h"
#include "IdRawBase.h"

DECLARE_EXCEPTION_CLASS(EIdIcmpException, EIdException);

enum TEchoOutcome : uint8_t {
  eoReply = 0,
  eoFailed = 1,
  eoNoReply = 2,
  eoUnreachable = 3,
  eoTtlExpired = 4,
};

struct TReplyStatus {
  int32_t ByteCount = 0;
  std::string SourceAddress;
  uint8_t IcmpType = 0;
  uint16_t Sequence = 0;
  uint32_t RoundTripMs = 0;
  uint8_t IpTtl = 0;
  TEchoOutcome Outcome = eoReply;
};

class TIdIcmpClient;
using TOnReplyEvent = std::function<void(TIdIcmpClient& ASender, const TReplyStatus& AReplyStatus)>;

inline constexpr int IcmpBufferSize = 1024;
inline constexpr int EchoRequestSize = 52;

// ---- The wire format, as pure functions over bytes --------------------------

/// RFC 1071 checksum of size bytes, each 16-bit word read in the machine's
/// order; the result is stored back in the machine's order.
uint16_t InternetChecksum(const uint8_t* bytes, int size);

/// Writes the 52-byte echo request into out: type 8, code 0, identifier,
/// sequence and tick stamp least significant byte first, 8 zero bytes, the
/// first 32 characters of dataText padded with 'E', then the checksum.
void WriteEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t ticks,
                      const std::string& dataText);

/// What one received datagram means to the client waiting for the answer
/// to its request (identifier, sequence, tick stamp). Returns true and fills
/// result when the wait ends; false when the packet is not the client's.
/// An echo reply or request is the client's when it echoes all three; a
/// message of any other type when the request it quotes carries all three,
/// or, quoted too short to hold the stamp, identifier and sequence. Raises
/// EIdIcmpException for a datagram shorter than its header plus 8 bytes, and
/// for a message of the client's of a type other than 0, 3, 8 and 11; other
/// types about other traffic, or quoting nothing, are not the client's.
/// Reads no byte at or beyond n.
bool ClassifyDatagram(const uint8_t* datagram, int n, uint16_t identifier, uint16_t sequence,
                      uint32_t stamp, TReplyStatus& result);

/// Turns the echo request that WriteEchoRequest wrote into the ICMPv6 one:
/// type 128 and a zero checksum, which the system fills in as it sends.
void MakeIcmpv6EchoRequest(uint8_t* request);

/// What the system tells of a received ICMPv6 message besides its bytes.
struct TIcmpv6Meta {
  TIdIPv6 Sender;
  uint8_t HopLimit = 0;
};

/// ClassifyDatagram for the ICMPv6 message of n bytes (no IPv6 header
/// before it) that meta's sender sent. An echo reply (129) or request (128)
/// is the client's when it echoes identifier, sequence and stamp; an error
/// message (below 128) when the request it quotes behind a 40-byte IPv6
/// header does, or, quoted too short to hold the stamp, identifier and
/// sequence; other informational messages are never the client's. Raises
/// EIdIcmpException "Not enough bytes received" for fewer than 8 bytes and
/// "Non-echo type response received" for an error of the client's other
/// than 1 and 3. ByteCount counts the IPv6 header too, SourceAddress is the
/// sender's standard text and IpTtl the hop limit. Reads no byte at or
/// beyond n.
bool ClassifyIcmpv6Message(const uint8_t* message, int n, const TIcmpv6Meta& meta,
                           uint16_t identifier, uint16_t sequence, uint32_t stamp,
                           TReplyStatus& result);

/// Milliseconds from the tick reading start to the later reading now. The
/// 32-bit tick counter wraps after about 49.7 days; a now below start counts
/// as one wrap, which unsigned subtraction gives.
inline uint32_t TickDifference(uint32_t start, uint32_t now) { return now - start; }

/// The tick stamps of the echo requests of one run. Every request of a run
/// has the same identifier and, a fresh client per probe, often the same
/// sequence number: its stamp is what tells its answer from a late answer
/// to an earlier one, so no two requests of a run may share one.
class TEchoStamps {
 public:
  /// The stamp of a request built at the tick reading ticks: ticks itself,
  /// or, when that is not later than the stamp handed out before, that
  /// stamp plus one.
  uint32_t Next(uint32_t ticks);

 private:
  bool bIssued = false;
  uint32_t FLast = 0;
};

// ---- What an exchange takes from outside ----------------------------------------

/// The tick counter, the process id, the name resolution and the socket of
/// an echo exchange. A client uses the system's and its own raw socket;
/// tests put a fake in its place.
class TEchoEnvironment {
 public:
  virtual ~TEchoEnvironment() = default;

  /// Milliseconds since start-up in 32 bits, wrapping after about 49.7 days.
  virtual uint32_t Ticks() = 0;
  virtual uint32_t ProcessId() = 0;
  /// The address, with its version, that host stands for as an echo
  /// target; raises as TIdStack::ResolveTarget does.
  virtual TIdSocketAddress Resolve(const std::string& host) = 0;
  /// Sends size bytes as one datagram to the address, on a socket of its
  /// family; raises as the raw-socket component's send does.
  virtual void Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) = 0;
  /// Waits up to timeoutMs for a datagram and reads at most size bytes of
  /// it: its length, 0 when none came in time, -1 when the receive failed.
  /// After a send to an IPv4 address the bytes start with the IPv4 header;
  /// after one to an IPv6 address they are the ICMPv6 message, and meta
  /// tells its sender and hop limit.
  virtual int Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) = 0;
  /// From now on other programs' echo messages need not reach Receive.
  virtual void FilterForeignEchoes(uint16_t identifier) = 0;
  /// Closes the socket when one is open.
  virtual void Close() = 0;
};

class TIdIcmpClient;

/// The system's tick counter and process id, and the client's raw socket.
class TSystemEchoEnvironment final : public TEchoEnvironment {
 public:
  explicit TSystemEchoEnvironment(TIdIcmpClient& client) : FClient(client) {}

  uint32_t Ticks() override;
  uint32_t ProcessId() override;
  TIdSocketAddress Resolve(const std::string& host) override;
  void Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) override;
  int Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) override;
  void FilterForeignEchoes(uint16_t identifier) override;
  void Close() override;

 private:
  TIdIcmpClient& FClient;
};

// ---- The client ---------------------------------------------------------------

class TIdIcmpClient : public TIdRawClient {
 public:
  /// A client that keeps its requests' stamps apart from one another.
  TIdIcmpClient();
  /// A client whose requests take their stamps from stamps, which outlives
  /// it: the clients of one run keep their requests apart through it.
  explicit TIdIcmpClient(TEchoStamps& stamps);
  /// A client whose exchanges go through environment, which outlives it,
  /// instead of the system and the client's own socket.
  explicit TIdIcmpClient(TEchoEnvironment& environment);

  TOnReplyEvent OnReply;

  /// One exchange with Host, over ICMP or, for an IPv6 target, ICMPv6: send, wait up to
  /// ReceiveTimeout ms, fill LastReply, call OnReply and advance SequenceNumber. A nonzero
  /// SequenceOverride replaces SequenceNumber first. Catches nothing.
  void EchoOnce(const std::string& DataText, uint16_t SequenceOverride = 0);

  const TReplyStatus& LastReply() const { return FLastReply; }
  uint16_t SequenceNumber() const { return FSequenceNumber; }

 protected:
  /// A new ICMPv6 socket lets only the types that an exchange tells apart
  /// through.
  void SocketOpened() override;

 private:
  void BuildEchoRequest(const std::string& DataText);
  void TransmitRequest();
  void AwaitReply(int timeoutMs, TReplyStatus& result);
  bool ClassifyPacket(int n, TReplyStatus& result);
  void FireReply();

  uint8_t InBuffer[IcmpBufferSize] = {};
  uint8_t OutBuffer[IcmpBufferSize] = {};
  uint16_t FSequenceNumber = 3489;
  int32_t RequestSize = 0;
  TReplyStatus FLastReply;
  uint16_t FIdentifier = 0;
  uint32_t FStamp = 0;
  TIdSocketAddress FTarget;
  TIcmpv6Meta FMeta;
  TEchoStamps FOwnStamps;
  TEchoStamps* FStamps = &FOwnStamps;
  TSystemEchoEnvironment FSystem{*this};
  TEchoEnvironment* FEnvironment = &FSystem;

  friend class TSystemEchoEnvironment;
};
