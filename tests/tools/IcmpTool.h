// What the ICMP test tools share: a raw socket, the checksum, the clock and
// the command line. Written apart from the client so that the tools check it
// rather than repeat it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace icmptool {

inline long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

/// RFC 1071 over bytes taken as big-endian words; stored big-endian at 2..3.
inline void PutChecksum(uint8_t* message, int size) {
  message[2] = message[3] = 0;
  uint32_t sum = 0;
  for (int i = 0; i < size; i += 2) {
    sum += static_cast<uint32_t>(message[i]) << 8;
    if (i + 1 < size) sum += message[i + 1];
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  const uint16_t checksum = static_cast<uint16_t>(~sum);
  message[2] = static_cast<uint8_t>(checksum >> 8);
  message[3] = static_cast<uint8_t>(checksum);
}

/// A raw IPv4 ICMP socket, or exits with 1.
inline int OpenRawIcmpSocket() {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("socket");
    std::exit(1);
  }
  return fd;
}

inline void SendTo(int fd, const uint8_t* message, int size, const uint8_t address[4]) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  std::memcpy(&to.sin_addr, address, 4);
  if (::sendto(fd, message, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) < 0) {
    std::perror("sendto");
  }
}

/// A raw ICMPv6 socket, or exits with 1. The kernel fills in the checksum of
/// every message sent on it, as it must for ICMPv6.
inline int OpenRawIcmp6Socket() {
  const int fd = ::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
  if (fd < 0) {
    std::perror("socket");
    std::exit(1);
  }
  return fd;
}

inline void SendTo(int fd, const uint8_t* message, int size, const sockaddr_storage& to) {
  const socklen_t length = to.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::sendto(fd, message, static_cast<size_t>(size), 0, reinterpret_cast<const sockaddr*>(&to),
               length) < 0) {
    std::perror("sendto");
  }
}

/// True for ::1 and the documentation prefix 2001:db8::/32.
inline bool IsTestAddress6(const in6_addr& a) {
  static const uint8_t Documentation[4] = {0x20, 0x01, 0x0d, 0xb8};
  return IN6_IS_ADDR_LOOPBACK(&a) || std::memcmp(a.s6_addr, Documentation, 4) == 0;
}

[[noreturn]] inline void Usage(const char* usage) {
  std::fprintf(stderr, "usage: %s\n", usage);
  std::exit(2);
}

/// A whole decimal number of at least minimum, or the usage text and exit 2.
inline long ParseNumber(const char* text, long minimum, const char* usage) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < minimum) Usage(usage);
  return value;
}

}  // namespace icmptool
