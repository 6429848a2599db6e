// bench_exchange: echo exchanges in a loop, each with a new client as the
// probe series makes them, and what they cost.
//
// Usage: bench_exchange HOST COUNT [--program] [--interval-ms MS]
//
//   HOST       the target, as the monitor takes it (a dotted address keeps
//              name look-ups out of the figures)
//   COUNT      exchanges to measure, after 10 that warm up and are not counted
//   --program  go through the program's own echo step (the environment of a
//              real run) instead of the client itself
//   --interval-ms  start an exchange every MS milliseconds, as fping and
//              ping pace their probes (default 0: back to back)
//
// Prints one line: "exchanges=N replies=R allocs=A cpu_us=C wall_us=W",
// where allocs counts calls of the global allocation functions during the
// measured exchanges and cpu_us is user + system time of the process
// during them. Needs CAP_NET_RAW, or for the ICMP datagram socket a group in
// net.ipv4.ping_group_range; run it inside a private network namespace.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "IdIcmpClient.h"
#include "LinkMonitor.h"

namespace {

unsigned long long AllocationCount = 0;

void* CountedAllocation(std::size_t size) {
  ++AllocationCount;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
  ++AllocationCount;
  const std::size_t align = static_cast<std::size_t>(alignment);
  if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align)) return block;
  throw std::bad_alloc();
}

long long Us(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

long long CpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Us(usage.ru_utime) + Us(usage.ru_stime);
}

long long WallUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// Sleeps until the next multiple of intervalMs after the start of the loop.
void AwaitNextStart(timespec& next, uint32_t intervalMs) {
  next.tv_nsec += static_cast<long>(intervalMs) * 1000000L;
  next.tv_sec += next.tv_nsec / 1000000000L;
  next.tv_nsec %= 1000000000L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
  }
}

// One exchange as the probe series makes it with the client itself.
bool ClientExchange(const std::string& host, const std::string& data) {
  TIdIcmpClient client(platform::SystemClock());
  client.Host = host;
  client.EchoOnce(data, 0);
  return client.LastReply().Outcome == eoReply;
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void* operator new(std::size_t size, std::align_val_t a) { return CountedAlignedAllocation(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedAlignedAllocation(size, a); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_exchange HOST COUNT [--program] [--interval-ms MS]\n");
    return 2;
  }
  const std::string host = argv[1];
  const long count = std::atol(argv[2]);
  bool throughProgram = false;
  uint32_t intervalMs = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--program") throughProgram = true;
    else if (option == "--interval-ms" && i + 1 < argc) intervalMs = std::atoi(argv[++i]);
  }
  const std::string data(ProbeData);
  TSystemEnvironment env(platform::SystemClock());
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  auto exchange = [&] {
    const bool up = throughProgram ? env.Echo(host, ProbeData).Outcome == eoReply
                                   : ClientExchange(host, data);
    if (intervalMs) AwaitNextStart(next, intervalMs);
    return up;
  };
  for (int i = 0; i < 10; ++i) exchange();
  long replies = 0;
  const unsigned long long allocationsBefore = AllocationCount;
  const long long cpuBefore = CpuUs(), wallBefore = WallUs();
  for (long i = 0; i < count; ++i) replies += exchange();
  const long long cpu = CpuUs() - cpuBefore, wall = WallUs() - wallBefore;
  std::printf("exchanges=%ld replies=%ld allocs=%llu cpu_us=%lld wall_us=%lld\n", count, replies,
              AllocationCount - allocationsBefore, cpu, wall);
  return replies == count ? 0 : 1;
}
