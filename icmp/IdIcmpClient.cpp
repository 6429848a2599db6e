#include "IdIcmpClient.h"

#include <cstring>

TIdIcmpClient::TIdIcmpClient(platform::TClock& clock) : FSystem(*this, clock) {
  Protocol = 1;
  ProtocolIPv6 = 58;
  ReceiveTimeout = 5000;
  bDatagramWhenRefused = true;
}

// An ICMP datagram socket gets echo replies and errors about its own
// requests alone, with no filter.
void TIdIcmpClient::SocketOpened() {
  if (FBinding.Version() != TIdIPVersion::IPv6 || OnDatagramSocket()) return;
  static constexpr uint8_t Answers[] = {Icmpv6Unreachable,  Icmpv6PacketTooBig,
                                        Icmpv6TimeExceeded, Icmpv6ParameterProblem,
                                        Icmpv6EchoRequest,  Icmpv6EchoReply};
  FBinding.PassOnlyIcmpv6Types(Answers, sizeof Answers);
}

TIdIcmpClient::TIdIcmpClient(TEchoStamps& stamps, platform::TClock& clock) : TIdIcmpClient(clock) {
  FStamps = &stamps;
}

TIdIcmpClient::TIdIcmpClient(TEchoEnvironment& environment) : TIdIcmpClient(environment.Clock()) {
  FEnvironment = &environment;
}

void TIdIcmpClient::EchoOnce(const std::string& DataText, uint16_t SequenceOverride) {
  if (SequenceOverride != 0) FSequenceNumber = SequenceOverride;
  BuildEchoRequest(DataText);
  const uint32_t start = FEnvironment->Clock().Ticks();
  TransmitRequest();
  TReplyStatus result;
  AwaitReply(ReceiveTimeout, result);
  FLastReply = result;
  FLastReply.TargetAddress = TIdStack::AddressToString(FTarget);
  const uint32_t roundTrip = TickDifference(start, FEnvironment->Clock().Ticks());
  FEnvironment->Close();
  FLastReply.RoundTripMs = roundTrip;
  FireReply();
  ++FSequenceNumber;
}

void TIdIcmpClient::BuildEchoRequest(const std::string& DataText) {
  RequestSize = EchoRequestSize;
  FIdentifier = static_cast<uint16_t>(FEnvironment->ProcessId());
  FStamp = FStamps->Next(FEnvironment->Clock().Ticks());
  WriteEchoRequest(OutBuffer, FIdentifier, FSequenceNumber, FStamp, DataText);
}

// The target is resolved after the stamp and the start of the round trip
// are taken, so that a look-up counts into the round trip.
void TIdIcmpClient::TransmitRequest() {
  FTarget = FEnvironment->Resolve(Host);
  FTarget.Port = static_cast<uint16_t>(Port);
  if (FTarget.Version == TIdIPVersion::IPv6) MakeIcmpv6EchoRequest(OutBuffer);
  FEnvironment->Send(FTarget, OutBuffer, RequestSize);
  FIdentifier = FEnvironment->SentIdentifier(FIdentifier);
}

void TIdIcmpClient::AwaitReply(int timeoutMs, TReplyStatus& result) {
  std::memset(InBuffer, 0, sizeof InBuffer);
  bool bFiltered = false;
  const uint32_t start = FEnvironment->Clock().Ticks();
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
    const int64_t elapsed = TickDifference(start, FEnvironment->Clock().Ticks());
    remaining = static_cast<int>(timeoutMs - elapsed);
    if (remaining <= 0) {
      ClassifyPacket(0, result);
      return;
    }
  }
}

bool TIdIcmpClient::ClassifyPacket(int n, TReplyStatus& result) {
  if (FTarget.Version == TIdIPVersion::IPv6) {
    const TEchoKey key{FIdentifier, FSequenceNumber, FStamp, FTarget.IPv6.Bytes};
    return ClassifyIcmpv6Message(InBuffer, n, FMeta, key, result);
  }
  const TEchoKey key{FIdentifier, FSequenceNumber, FStamp, FTarget.IPv4.Bytes};
  return ClassifyDatagram(InBuffer, n, key, result);
}

void TIdIcmpClient::FireReply() {
  if (OnReply) OnReply(*this, FLastReply);
}
