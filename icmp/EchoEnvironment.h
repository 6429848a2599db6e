// What an echo exchange takes from outside, and the system's own.
#pragma once

#include <cstdint>
#include <string>

#include "Clock.h"
#include "IcmpWire.h"
#include "IdRawBase.h"

/// The clock, the process id, the name resolution and the socket of
/// an echo exchange. A client uses the system's and its own raw socket;
/// tests put a fake in its place.
class TEchoEnvironment {
 public:
  virtual ~TEchoEnvironment() = default;

  /// The clock whose ticks time the exchange.
  virtual platform::TClock& Clock() = 0;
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
  /// The identifier that the request just sent went out with: the one it
  /// was written with, unless the system wrote its own.
  virtual uint16_t SentIdentifier(uint16_t identifier) { return identifier; }
  /// From now on other programs' echo messages need not reach Receive.
  virtual void FilterForeignEchoes(uint16_t identifier) = 0;
  /// Closes the socket when one is open.
  virtual void Close() = 0;
};

/// The caller's clock, the system's process id, and a raw-socket
/// component's socket, through its public operations: its raw socket, or
/// the ICMP datagram socket it opens where the raw one is refused.
class TSystemEchoEnvironment final : public TEchoEnvironment {
 public:
  /// Exchanges over the socket of raw, timed by clock; both outlive the
  /// environment.
  TSystemEchoEnvironment(TIdRawBase& raw, platform::TClock& clock) : FRaw(raw), FClock(clock) {}

  platform::TClock& Clock() override { return FClock; }
  uint32_t ProcessId() override;
  TIdSocketAddress Resolve(const std::string& host) override;
  void Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) override;
  int Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) override;
  uint16_t SentIdentifier(uint16_t identifier) override;
  void FilterForeignEchoes(uint16_t identifier) override;
  void Close() override;

 private:
  TIdRawBase& FRaw;
  platform::TClock& FClock;
};
