#include "EchoFilter.h"

#include <algorithm>

// Classic BPF over the IPv4 datagram: X := the header length; an ICMP type
// other than 0 and 8 passes; an echo passes only with the identifier, which
// the 16-bit load reads most significant byte first. Over an ICMPv6 message
// X stays 0 and the echo types are 129 and 128.
void WriteEchoFilter(uint16_t identifier, TIdIPVersion version,
                     sock_filter (&program)[EchoFilterLength]) {
  const uint16_t loaded = static_cast<uint16_t>(identifier << 8 | identifier >> 8);
  const bool bIPv6 = version == TIdIPVersion::IPv6;
  const sock_filter headerLength[] = {BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
                                      BPF_STMT(BPF_LDX | BPF_IMM, 0)};
  const sock_filter written[] = {
      headerLength[bIPv6 ? 1 : 0],
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bIPv6 ? 129u : 0u, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bIPv6 ? 128u : 8u, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, loaded, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  static_assert(sizeof written / sizeof written[0] == EchoFilterLength);
  std::copy(std::begin(written), std::end(written), program);
}
