// What one echo exchange gives: its result, or the failure of the echo
// client's own.
#pragma once

#include <cstdint>
#include <string>

#include "IdException.h"

DECLARE_EXCEPTION_CLASS(EIdIcmpException, EIdException);

enum TEchoOutcome : uint8_t {
  eoReply = 0,
  eoFailed = 1,
  eoNoReply = 2,
  eoUnreachable = 3,
  eoTtlExpired = 4,
};

/// The answer to one echo request, or the lack of one. RoundTripMs, IpTtl
/// and the client's OnReply event are part of the client's interface, but
/// the program shows none of them: its Time= figure is its own (see
/// RunProbe in app/ProbeSeries.cpp).
struct TReplyStatus {
  int32_t ByteCount = 0;
  std::string SourceAddress;
  uint8_t IcmpType = 0;
  uint16_t Sequence = 0;
  uint32_t RoundTripMs = 0;
  uint8_t IpTtl = 0;
  TEchoOutcome Outcome = eoReply;
  /// The address the request went to (TIdStack::AddressToString).
  std::string TargetAddress;
};
