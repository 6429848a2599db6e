#include "KeptDatagram.h"

#include <cstring>

#include "IdSocketSystem.h"

namespace {

constexpr int Id_IPPROTO_UDP = 17;

void SendAlong(const TKeptDatagram& datagram, const TKeptDatagram::TRoute& route) {
  const socketsystem::TSocket socket =
      socketsystem::Open(TIdSocketType::Datagram, Id_IPPROTO_UDP, route.To.Version);
  if (socket == socketsystem::InvalidSocket) return;
  TIdSocketAddress local;
  local.IPv4 = route.From;
  const bool bReady = (!route.bBound || socketsystem::Bind(socket, local) == 0) &&
                      (!route.bBroadcast || socketsystem::SetBroadcast(socket, true) == 0);
  if (bReady) {
    socketsystem::SendTo(socket, datagram.Bytes, static_cast<int>(datagram.Size), route.To);
  }
  socketsystem::Close(socket);
}

}  // namespace

bool TKeptDatagram::SetBytes(std::string_view bytes) {
  if (bytes.size() > Room) return false;
  std::memcpy(Bytes, bytes.data(), bytes.size());
  Size = bytes.size();
  return true;
}

bool TKeptDatagram::AddRoute(const TRoute& route) {
  if (RouteCount == MostRoutes) return false;
  Routes[RouteCount++] = route;
  return true;
}

void SendKeptDatagram(const TKeptDatagram& datagram) {
  for (size_t i = 0; i < datagram.RouteCount; ++i) SendAlong(datagram, datagram.Routes[i]);
}
