// Any bytes as a received datagram, for a client waiting for any identifier,
// sequence number and tick stamp of a request to any target: the classification reads nothing
// beyond the bytes received (they lie in a heap block of exactly that size) and its verdict agrees
// with a model of the rules written here independently.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "IdIcmpClient.h"

namespace {

enum TVerdict { vIgnored, vEnds, vNotEnough, vNonEcho };

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Read32(const uint8_t* at) {
  return Read16(at) | static_cast<uint32_t>(Read16(at + 2)) << 16;
}

struct TAwaited {
  uint16_t Identifier;
  uint16_t Sequence;
  uint32_t Stamp;
  uint8_t Target[4];
};

// Where the identifier, sequence number and stamp are echoed: in the echo
// message itself, or in the request that any other message quotes.
int EchoedAt(uint8_t type, int header) {
  if (type == 0 || type == 8) return header + 4;
  return 2 * header + 12;
}

bool Classified(uint8_t type) { return type == 0 || type == 3 || type == 8 || type == 11; }

// An echo message is ours when it echoes all three. Any other message is
// ours when the header it quotes (behind its own 8 bytes, as long as the
// outer one) has the target as its destination and the request behind it
// carries all three, or, quoted too short for the stamp, the first two.
bool Ours(const uint8_t* datagram, int n, uint8_t type, int at, const TAwaited& awaited) {
  if (at + 4 > n) return false;
  if (Read16(datagram + at) != awaited.Identifier || Read16(datagram + at + 2) != awaited.Sequence)
    return false;
  const bool stampReceived = at + 8 <= n;
  if (type == 0 || type == 8) return stampReceived && Read32(datagram + at + 4) == awaited.Stamp;
  return !stampReceived || Read32(datagram + at + 4) == awaited.Stamp;
}

bool QuotesTarget(const uint8_t* datagram, int n, int header, const TAwaited& awaited) {
  const int destination = header + 8 + 16;
  return destination + 4 <= n &&
         std::equal(awaited.Target, awaited.Target + 4, datagram + destination);
}

TVerdict Expected(const uint8_t* datagram, int n, const TAwaited& awaited) {
  if (n == 0) return vEnds;
  const int header = (datagram[0] & 0x0F) * 4;
  // Time-to-live and source address are read from a 20-byte header even
  // when the length field claims a shorter one.
  if (n < header + 8 || n < 20) return vNotEnough;
  const uint8_t type = datagram[header];
  // Source quench and redirect only advise; the request still goes on.
  if (type == 4 || type == 5) return vIgnored;
  const bool echo = type == 0 || type == 8;
  if (!echo && !QuotesTarget(datagram, n, header, awaited)) return vIgnored;
  if (!Ours(datagram, n, type, EchoedAt(type, header), awaited)) return vIgnored;
  return Classified(type) ? vEnds : vNonEcho;
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "receive fuzz: %s\n", what);
  std::abort();
}

TReplyStatus Untouched() {
  return TReplyStatus{-7, "untouched", 99, 4321, 12345, 77, eoFailed, ""};
}

bool SameStatus(const TReplyStatus& a, const TReplyStatus& b) {
  return a.ByteCount == b.ByteCount && a.SourceAddress == b.SourceAddress &&
         a.IcmpType == b.IcmpType && a.Sequence == b.Sequence && a.RoundTripMs == b.RoundTripMs &&
         a.IpTtl == b.IpTtl && a.Outcome == b.Outcome;
}

std::string Dotted(const uint8_t* at) {
  return std::to_string(at[0]) + "." + std::to_string(at[1]) + "." + std::to_string(at[2]) + "." +
         std::to_string(at[3]);
}

TEchoOutcome OutcomeOf(uint8_t type) {
  if (type == 3) return eoUnreachable;
  if (type == 11) return eoTtlExpired;
  return eoReply;
}

void CheckEnd(const uint8_t* datagram, int n, uint16_t sequence, const TReplyStatus& result) {
  Require(result.Sequence == sequence, "Sequence is not the awaited one");
  if (n == 0) {
    // The round-trip time is the exchange's to set.
    const TReplyStatus none{0, "0.0.0.0", 0, sequence, result.RoundTripMs, 0, eoNoReply, ""};
    Require(SameStatus(result, none), "no-reply result is not the documented one");
    return;
  }
  Require(result.RoundTripMs == Untouched().RoundTripMs, "RoundTripMs was changed");
  const uint8_t type = datagram[(datagram[0] & 0x0F) * 4];
  Require(result.ByteCount == n, "ByteCount differs from the bytes received");
  Require(result.SourceAddress == Dotted(datagram + 12), "SourceAddress is not bytes 12-15");
  Require(result.IcmpType == type, "IcmpType is not the type byte");
  Require(result.IpTtl == datagram[8], "IpTtl is not byte 8");
  Require(result.Outcome == OutcomeOf(type), "Outcome does not match the type");
}

const char* MessageOf(TVerdict verdict) {
  if (verdict == vNotEnough) return "Not enough bytes received";
  if (verdict == vNonEcho) return "Non-echo type response received";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzReader input(data, size);
  TAwaited awaited{};
  awaited.Identifier = static_cast<uint16_t>(input.Number(2));
  awaited.Sequence = static_cast<uint16_t>(input.Number(2));
  awaited.Stamp = static_cast<uint32_t>(input.Number(4));
  for (uint8_t& byte : awaited.Target) byte = static_cast<uint8_t>(input.Number(1));
  const std::string bytes = input.Rest();
  const int n = static_cast<int>(bytes.size() > 65535 ? 65535 : bytes.size());
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[n]);
  std::copy(bytes.begin(), bytes.begin() + n, datagram.get());

  const TVerdict expected = Expected(datagram.get(), n, awaited);
  TReplyStatus result = Untouched();
  try {
    const TEchoKey key{awaited.Identifier, awaited.Sequence, awaited.Stamp, awaited.Target};
    const bool ends = ClassifyDatagram(datagram.get(), n, key, result);
    Require(ends == (expected == vEnds), "the wait ends for another's datagram, or not for ours");
    if (ends) CheckEnd(datagram.get(), n, awaited.Sequence, result);
    else Require(SameStatus(result, Untouched()), "an ignored datagram changed the result");
  } catch (const EIdIcmpException& failure) {
    Require(MessageOf(expected) != nullptr, "raised where the rules raise nothing");
    Require(failure.Message == MessageOf(expected), "raised with the wrong message");
    Require(SameStatus(result, Untouched()), "a rejected datagram changed the result");
  }
  return 0;
}
