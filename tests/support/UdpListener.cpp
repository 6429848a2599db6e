/*
 * Receives IPv4 datagrams together with the destination address from their headers. The socket is
 * opened either here or inside another process's network namespace, and afterwards works the same
 * from the test. Collect waits with poll and has ReceiveOne take one datagram per wakeup, until
 * the line falls quiet.
 */
#include "UdpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

int OpenBoundSocket(int port, const std::string& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("listener: socket");
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // IP_PKTINFO makes the kernel attach the destination address that ReceiveOne looks for among the
  // control messages.
  if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    throw std::runtime_error("listener: cannot listen on " + address + ":" + std::to_string(port));
  }
  return fd;
}

// Opens the socket in the network namespace of process pid; a socket keeps
// the namespace it was made in.
int OpenInNamespaceOf(pid_t pid, int port, const std::string& address) {
  // Opened before the switch: afterwards this path would name the other namespace, with no way
  // back.
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  const int there =
      open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  int fd = -1;
  if (home >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0) {
    // The exception is held back so that the thread returns home first; fd stays -1 and the
    // failure is thrown below.
    try {
      fd = OpenBoundSocket(port, address);
    } catch (const std::runtime_error&) {
    }
    if (setns(home, CLONE_NEWNET) != 0) std::abort();  // the test would run in the wrong place
  }
  if (home >= 0) close(home);
  if (there >= 0) close(there);
  if (fd < 0)
    throw std::runtime_error("listener: cannot listen in the namespace of " + std::to_string(pid));
  return fd;
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

TUdpListener::TUdpListener(int port, const std::string& address, pid_t netnsOf)
    : FSocket(netnsOf > 0 ? OpenInNamespaceOf(netnsOf, port, address)
                          : OpenBoundSocket(port, address)) {}

TUdpListener::~TUdpListener() { close(FSocket); }

std::vector<TDatagram> TUdpListener::Collect(int quietMs) {
  std::vector<TDatagram> datagrams;
  pollfd watch{FSocket, POLLIN, 0};
  // The wait starts afresh after each datagram: with quietMs 300 and arrivals at 0, 250 and 500
  // ms, it returns at about 800 ms. A sender that never pauses that long keeps it here.
  while (poll(&watch, 1, quietMs) > 0) {
    TDatagram datagram;
    if (ReceiveOne(datagram)) datagrams.push_back(datagram);
  }
  return datagrams;
}

bool TUdpListener::ReceiveOne(TDatagram& datagram) {
  // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
  char buffer[65536];
  char control[256];
  sockaddr_in from{};
  iovec part{buffer, sizeof buffer};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(FSocket, &message, 0);
  // Zero is no failure: an empty datagram is valid and is collected with empty Data.
  if (n < 0) return false;
  datagram.Data.assign(buffer, static_cast<size_t>(n));
  datagram.SourceAddress = AddressText(from.sin_addr);
  datagram.SourcePort = ntohs(from.sin_port);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info;
    // Copied out, since the control data need not be aligned for the structure.
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    datagram.DestinationAddress = AddressText(info.ipi_addr);
  }
  return true;
}
