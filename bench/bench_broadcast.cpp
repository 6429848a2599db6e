// bench_broadcast: the CPU of one syslog message broadcast from every local
// address, as the library sends it.
//
// Usage: bench_broadcast MESSAGES
//
// Broadcasts a state line MESSAGES times to port 514 and prints
// "cpu_us=C addresses=N": the process's CPU, user and system, per message,
// and the local IPv4 addresses it was sent from.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "IdStack.h"
#include "Zelk32.h"

namespace {

long long CpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  const long messages = argc > 1 ? std::atol(argv[1]) : 0;
  if (messages < 1) {
    std::fprintf(stderr, "usage: bench_broadcast MESSAGES\n");
    return 2;
  }
  const std::string line =
      "<2>VORLIND:00002 198.51.100.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=0s. "
      "H=\"bench\" (ID=20000)";
  const size_t addresses = TIdStack().LocalAddresses().size();
  const long long start = CpuUs();
  for (long i = 0; i < messages; ++i) BroadcastUDPPacket(line, 514, 0, "bench");
  std::printf("cpu_us=%.1f addresses=%zu\n", static_cast<double>(CpuUs() - start) / messages,
              addresses);
  return 0;
}
