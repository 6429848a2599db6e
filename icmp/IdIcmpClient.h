// The ICMP echo client: one echo exchange per call over a raw socket, ICMP
// to an IPv4 target and ICMPv6 to an IPv6 one; over an ICMP datagram socket
// where the system refuses the raw one for want of privilege.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "EchoEnvironment.h"
#include "EchoResult.h"
#include "EchoStamps.h"
#include "IcmpWire.h"
#include "IdRawBase.h"

class TIdIcmpClient;
using TOnReplyEvent = std::function<void(TIdIcmpClient& ASender, const TReplyStatus& AReplyStatus)>;

inline constexpr int IcmpBufferSize = 1024;

class TIdIcmpClient : public TIdRawClient {
 public:
  /// A client timed by clock, which outlives it, that keeps its requests'
  /// stamps apart from one another.
  explicit TIdIcmpClient(platform::TClock& clock);
  /// A client whose requests take their stamps from stamps, which outlives
  /// it: the clients of one run keep their requests apart through it.
  TIdIcmpClient(TEchoStamps& stamps, platform::TClock& clock);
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
  TSystemEchoEnvironment FSystem;
  TEchoEnvironment* FEnvironment = &FSystem;
};
