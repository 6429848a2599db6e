// A datagram kept ready to go out where nothing may allocate or take a lock:
// from the handler of a request to stop.
#pragma once

#include <cstddef>
#include <string_view>

#include "IdStack.h"

/// The bytes of one datagram and the ways it goes, each a copy from a socket
/// of its own: from a local address (or any) to an address and port, as a
/// broadcast or not. A plain value, filled in beforehand.
struct TKeptDatagram {
  static constexpr size_t Room = 1024;
  static constexpr size_t MostRoutes = 64;

  struct TRoute {
    bool bBound = false;  ///< bound to From; else to any address
    TIdIPv4 From;
    TIdSocketAddress To;
    bool bBroadcast = false;
  };

  char Bytes[Room] = {};
  size_t Size = 0;
  TRoute Routes[MostRoutes];
  size_t RouteCount = 0;

  /// Takes the bytes; false, keeping nothing, when they do not fit.
  bool SetBytes(std::string_view bytes);
  /// Adds a route; false when there is no room for it.
  bool AddRoute(const TRoute& route);
};

/// Sends a copy of the datagram along each route in turn, passing over a
/// route that fails. Only system calls on the datagram's own memory: safe
/// in a signal handler.
void SendKeptDatagram(const TKeptDatagram& datagram);
