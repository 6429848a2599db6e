// A UDP listener for tests: collects the datagrams that reach one port,
// with the addresses they carry.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TDatagram {
  std::string Data;
  std::string SourceAddress;
  int SourcePort = 0;
  std::string DestinationAddress;  // as the packet's header carries it
};

class TUdpListener {
 public:
  /// Listens on address:port, in the test's network namespace or, with
  /// netnsOf, in the network namespace of that process. Ready on return.
  explicit TUdpListener(int port, const std::string& address = "0.0.0.0", pid_t netnsOf = 0);
  ~TUdpListener();
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  /// The datagrams that have arrived since the last call, in order of
  /// arrival; waits until none has come for quietMs.
  std::vector<TDatagram> Collect(int quietMs = 300);

 private:
  bool ReceiveOne(TDatagram& datagram);

  int FSocket = -1;
};
