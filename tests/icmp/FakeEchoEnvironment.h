// The echo client's outside world in a test: a clock whose ticks move only
// while the client sends or waits, a fixed process id, and a socket on which
// scripted datagrams arrive at scripted ticks.
#pragma once

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FakeClock.h"
#include "IdIcmpClient.h"

using TBytes = std::vector<uint8_t>;

/// One datagram that arrives at the tick Tick, made from the request the
/// client sent last.
struct TScriptedArrival {
  uint32_t Tick;
  TBytes (*Make)(const TBytes& request);
};

/// The request as an echo reply from 192.0.2.1 with time-to-live 57 would
/// carry it back, behind a 20-byte IPv4 header.
inline TBytes AnswerTo(const TBytes& request) {
  TBytes datagram(20 + request.size());
  const uint8_t header[20] = {0x45, 0, 0, 0, 0, 0, 0, 0, 57, 1, 0, 0, 192, 0, 2, 1, 10, 0, 0, 1};
  std::copy(header, header + 20, datagram.begin());
  std::copy(request.begin(), request.end(), datagram.begin() + 20);
  datagram[20] = 0;
  return datagram;
}

/// An echo reply to another program's request: the same sequence number
/// and stamp, another identifier.
inline TBytes ForeignAnswerTo(const TBytes& request) {
  TBytes datagram = AnswerTo(request);
  datagram[24] ^= 0x5A;
  return datagram;
}

/// The request as an ICMPv6 echo reply carries it back, without the IPv6
/// header that a raw ICMPv6 socket strips.
inline TBytes Icmpv6AnswerTo(const TBytes& request) {
  TBytes message = request;
  message[0] = 129;
  return message;
}

/// An ICMPv6 echo reply to another program's request.
inline TBytes Icmpv6ForeignAnswerTo(const TBytes& request) {
  TBytes message = Icmpv6AnswerTo(request);
  message[4] ^= 0x5A;
  return message;
}

class TFakeEchoEnvironment final : public TEchoEnvironment {
 public:
  explicit TFakeEchoEnvironment(uint32_t ticks) { Time.Tick = ticks; }

  platform::TClock& Clock() override { return Time; }
  uint32_t Ticks() { return Time.Ticks(); }
  uint32_t ProcessId() override { return Pid; }

  /// A name in Names as the address given there; texts with a colon and
  /// "LOCALHOST" or dotted addresses as the system resolves them; any other
  /// text, the empty one too, as the IPv4 address 192.0.2.1.
  TIdSocketAddress Resolve(const std::string& host) override {
    ResolvedHost = host;
    for (const auto& [name, address] : Names) {
      if (name == host) return address;
    }
    TIdSocketAddress target;
    if (host.find(':') != std::string::npos || ParseDottedIPv4(host, target.IPv4) ||
        strcasecmp(host.c_str(), "localhost") == 0) {
      return TIdStack().ResolveTarget(host);
    }
    target.IPv4 = {{192, 0, 2, 1}};
    return target;
  }

  void Send(const TIdSocketAddress& to, const uint8_t* buffer, int size) override {
    Hosts.push_back(ResolvedHost + ":" + std::to_string(to.Port));
    Targets.push_back(to);
    Requests.emplace_back(buffer, buffer + size);
    Time.Advance(SendMs);
  }

  /// The next scripted datagram when it arrives within timeoutMs (at once
  /// when its tick has passed), else 0 once the time-out has passed.
  int Receive(uint8_t* buffer, int size, int timeoutMs, TIcmpv6Meta& meta) override {
    Timeouts.push_back(timeoutMs);
    meta = Meta;
    if (Timeouts.size() > MaxReceives) throw std::logic_error("the wait does not end");
    const int wait = std::max(timeoutMs, 0);
    if (Arrivals.empty() || static_cast<int32_t>(Arrivals.front().Tick - Ticks()) > wait) {
      Time.Advance(wait);
      return 0;
    }
    const TScriptedArrival arrival = Arrivals.front();
    Arrivals.pop_front();
    const int32_t ahead = static_cast<int32_t>(arrival.Tick - Ticks());
    if (ahead > 0) Time.Advance(ahead);
    const TBytes datagram = arrival.Make(Requests.back());
    const int n = std::min(size, static_cast<int>(datagram.size()));
    std::memcpy(buffer, datagram.data(), static_cast<size_t>(n));
    return n;
  }

  void FilterForeignEchoes(uint16_t identifier) override { Filters.push_back(identifier); }
  void Close() override { ++Closes; }

  TFakeClock Time;
  uint32_t Pid = 0x00C0FFEE;
  uint32_t SendMs = 0;  ///< how long a send takes
  std::deque<TScriptedArrival> Arrivals;
  size_t MaxReceives = 1000;  ///< a wait that receives more never ends
  std::vector<std::pair<std::string, TIdSocketAddress>> Names;  ///< resolved without the system
  TIcmpv6Meta Meta;                                             ///< of every ICMPv6 arrival
  std::string ResolvedHost;
  std::vector<TIdSocketAddress> Targets;  ///< of each send

  std::vector<std::string> Hosts;  ///< "host:port" of each send
  std::vector<TBytes> Requests;
  std::vector<int> Timeouts;  ///< of each receive, in order
  std::vector<uint16_t> Filters;
  int Closes = 0;
};
