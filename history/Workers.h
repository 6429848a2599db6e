// A few threads that share the reading of large logs, and how many the
// program may use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace history {

/// The processors this process may run on (its affinity), at least 1.
unsigned UsableProcessors();

/// Threads that run the jobs given to them, each once, in the order given,
/// on whichever thread is free.
class TWorkers {
 public:
  explicit TWorkers(unsigned threads);
  /// Runs the jobs given before, then stops.
  ~TWorkers();
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

  /// The job must not throw.
  void Run(std::function<void()> job);
  size_t Threads() const { return FThreads.size(); }

 private:
  std::mutex FMutex;
  std::condition_variable FGiven;
  std::deque<std::function<void()>> FJobs;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  void Serve();
};

}  // namespace history
