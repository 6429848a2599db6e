// Any bytes as a received ICMPv6 message, from any sender with any hop
// limit, for a client waiting for any identifier, sequence number and tick
// stamp of a request to any target: the classification reads nothing beyond the bytes received
// (they lie in a heap block of exactly that size) and its verdict agrees with a model of the rules
// written here independently, the sender's text with the system's own formatter.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "IdIcmpClient.h"

namespace {

enum TVerdict { vIgnored, vEnds, vNotEnough, vNonEcho };

constexpr int Ipv6Header = 40;

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Read32(const uint8_t* at) {
  return Read16(at) | static_cast<uint32_t>(Read16(at + 2)) << 16;
}

struct TAwaited {
  uint16_t Identifier;
  uint16_t Sequence;
  uint32_t Stamp;
  uint8_t Target[16];
};

bool IsEcho(uint8_t type) { return type == 128 || type == 129; }

bool Classified(uint8_t type) { return IsEcho(type) || type == 1 || type == 3; }

// An echo message is ours when it echoes all three. An error message is
// ours when the 40-byte IPv6 header it quotes has the target as its
// destination and the request behind it carries all three, or, quoted too
// short for the stamp, the first two.
bool Ours(const uint8_t* message, int n, uint8_t type, const TAwaited& awaited) {
  const int at = IsEcho(type) ? 4 : 8 + Ipv6Header + 4;
  if (at + 4 > n) return false;
  if (Read16(message + at) != awaited.Identifier || Read16(message + at + 2) != awaited.Sequence)
    return false;
  const bool stampReceived = at + 8 <= n;
  if (IsEcho(type)) return stampReceived && Read32(message + at + 4) == awaited.Stamp;
  return !stampReceived || Read32(message + at + 4) == awaited.Stamp;
}

bool QuotesTarget(const uint8_t* message, int n, const TAwaited& awaited) {
  const int destination = 8 + 24;
  return destination + 16 <= n && std::memcmp(awaited.Target, message + destination, 16) == 0;
}

TVerdict Expected(const uint8_t* message, int n, const TAwaited& awaited) {
  if (n == 0) return vEnds;
  if (n < 8) return vNotEnough;
  const uint8_t type = message[0];
  // Informational messages other than echoes are never about a request.
  if (type >= 128 && !IsEcho(type)) return vIgnored;
  if (!IsEcho(type) && !QuotesTarget(message, n, awaited)) return vIgnored;
  if (!Ours(message, n, type, awaited)) return vIgnored;
  return Classified(type) ? vEnds : vNonEcho;
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "receive6 fuzz: %s\n", what);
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

// The system's text, but for the addresses of 96 zero bits before 32 that
// do not start with a zero group: the system writes those dotted as the old
// IPv4-compatible form, the standard text in hexadecimal groups.
std::string StandardText(const uint8_t* address) {
  static const uint8_t Zeros[12] = {};
  if (std::memcmp(address, Zeros, 12) == 0 && (address[12] | address[13]) != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "::%x:%x", address[12] << 8 | address[13],
                  address[14] << 8 | address[15]);
    return text;
  }
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, address, text, sizeof text);
  return text;
}

TEchoOutcome OutcomeOf(uint8_t type) {
  if (type == 1) return eoUnreachable;
  if (type == 3) return eoTtlExpired;
  return eoReply;
}

void CheckEnd(const uint8_t* message, int n, const TIcmpv6Meta& meta, uint16_t sequence,
              const TReplyStatus& result) {
  Require(result.Sequence == sequence, "Sequence is not the awaited one");
  if (n == 0) {
    const TReplyStatus none{0, "0.0.0.0", 0, sequence, result.RoundTripMs, 0, eoNoReply, ""};
    Require(SameStatus(result, none), "no-reply result is not the documented one");
    return;
  }
  Require(result.RoundTripMs == Untouched().RoundTripMs, "RoundTripMs was changed");
  Require(result.ByteCount == Ipv6Header + n, "ByteCount is not header plus message");
  Require(result.SourceAddress == StandardText(meta.Sender.Bytes),
          "SourceAddress is not the sender's standard text");
  Require(result.IcmpType == message[0], "IcmpType is not the type byte");
  Require(result.IpTtl == meta.HopLimit, "IpTtl is not the hop limit");
  Require(result.Outcome == OutcomeOf(message[0]), "Outcome does not match the type");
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
  TIcmpv6Meta meta;
  meta.HopLimit = static_cast<uint8_t>(input.Number(1));
  for (uint8_t& byte : meta.Sender.Bytes) byte = static_cast<uint8_t>(input.Number(1));
  const std::string bytes = input.Rest();
  const int n = static_cast<int>(bytes.size() > 65535 ? 65535 : bytes.size());
  std::unique_ptr<uint8_t[]> message(new uint8_t[n]);
  std::copy(bytes.begin(), bytes.begin() + n, message.get());

  const TVerdict expected = Expected(message.get(), n, awaited);
  TReplyStatus result = Untouched();
  try {
    const TEchoKey key{awaited.Identifier, awaited.Sequence, awaited.Stamp, awaited.Target};
    const bool ends = ClassifyIcmpv6Message(message.get(), n, meta, key, result);
    Require(ends == (expected == vEnds), "the wait ends for another's message, or not for ours");
    if (ends)
      CheckEnd(message.get(), n, meta, awaited.Sequence, result);
    else
      Require(SameStatus(result, Untouched()), "an ignored message changed the result");
  } catch (const EIdIcmpException& failure) {
    Require(MessageOf(expected) != nullptr, "raised where the rules raise nothing");
    Require(failure.Message == MessageOf(expected), "raised with the wrong message");
    Require(SameStatus(result, Untouched()), "a rejected message changed the result");
  }
  return 0;
}
