/*
 * Runs jobs on a fixed set of threads that draw from one queue guarded by FMutex; the destructor
 * sets FStopping, wakes them all and joins them.
 */
#include "Workers.h"

#include <sched.h>

namespace history {

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

TWorkers::TWorkers(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) FThreads.emplace_back([this] { Serve(); });
}

TWorkers::~TWorkers() {
  {
    const std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FGiven.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TWorkers::Run(std::function<void()> job) {
  {
    const std::lock_guard lock(FMutex);
    FJobs.push_back(std::move(job));
  }
  FGiven.notify_one();
}

void TWorkers::Serve() {
  for (;;) {
    std::unique_lock lock(FMutex);
    FGiven.wait(lock, [this] { return FStopping || !FJobs.empty(); });
    // Tests the queue and not FStopping, so jobs still waiting are run before the threads end.
    if (FJobs.empty()) return;
    std::function<void()> job = std::move(FJobs.front());
    FJobs.pop_front();
    // Released before the job runs, so other threads can take jobs meanwhile.
    lock.unlock();
    job();
  }
}

}  // namespace history
