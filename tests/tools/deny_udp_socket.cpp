// Runs a command under a seccomp filter that refuses it IPv4 UDP sockets,
// as a sandbox does, while raw ICMP sockets stay allowed:
//   deny_udp_socket EACCES|EPERM udp|all COMMAND [ARG...]
// "udp" refuses socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) alone, "all" also
// the protocol 0 that a query socket for the address list uses.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t ArgLow(int index) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * index);
}

int Install(uint16_t error, bool bAllProtocols) {
  const uint8_t anyProtocol = bAllProtocols ? 0 : 1;  // jump over the protocol 0 test
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 10),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 8),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(0)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xF),  // the type without its flags
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOCK_DGRAM, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(2)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 2, anyProtocol),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "EACCES") != 0 && std::strcmp(argv[1], "EPERM") != 0) ||
      (std::strcmp(argv[2], "udp") != 0 && std::strcmp(argv[2], "all") != 0)) {
    std::fprintf(stderr, "usage: deny_udp_socket EACCES|EPERM udp|all COMMAND [ARG...]\n");
    return 2;
  }
  const uint16_t error = std::strcmp(argv[1], "EACCES") == 0 ? EACCES : EPERM;
  if (Install(error, std::strcmp(argv[2], "all") == 0) != 0) {
    std::perror("seccomp");
    return 2;
  }
  execvp(argv[3], argv + 3);
  std::perror(argv[3]);
  return 127;
}
