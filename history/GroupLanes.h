// The machines' groups, each on a thread of its own: each gets its
// messages in batches, in their order, and works through them while the
// next are read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "LogLine.h"
#include "MachineGroup.h"
#include "Prefetch.h"

namespace history {

class TGroupLanes {
 public:
  /// `threads` groups on a thread each, at most MaxThreads; with 0, one
  /// group, whose messages the caller takes at once.
  explicit TGroupLanes(unsigned threads);
  static constexpr unsigned MaxThreads = 8;
  /// Takes what was given, then stops.
  ~TGroupLanes();
  TGroupLanes(const TGroupLanes&) = delete;
  TGroupLanes& operator=(const TGroupLanes&) = delete;

  size_t Groups() const { return FLanes.size(); }
  /// Only once the lanes are done with what they were given.
  TMachineGroup& Group(size_t group) { return FLanes[group]->Group; }

  /// The `index`th message of all, of a machine of the group. The line
  /// stays as it is until a mark made after it is done.
  void Give(size_t group, const TLogLine& line, uint64_t index) {
    TLane& lane = *FLanes[group];
    if (!lane.Thread.joinable()) return lane.Group.Add(line, index);
    if (lane.Filling == nullptr) lane.Start();
    std::vector<TGroupLine>& lines = lane.Filling->Lines;
    // The lane read these places last: they are asked back some lines ahead.
    __builtin_prefetch(Ahead(lines.data() + lines.size(), 512), 1);
    lines.push_back({.Line = &line, .Index = index});
    if (lines.size() == TLane::BatchSize) lane.Hand(FMarks);
  }
  /// An announcement of a syslog form that may be of any group's run:
  /// every group first takes the lines before it.
  void Announce(const TLogLine& line);
  /// Hands every lane what it was given: a mark after it.
  uint64_t Mark();
  /// Whether the lanes took every line given before the mark.
  bool bDone(uint64_t mark) const;
  void WaitDone(uint64_t mark) const;
  /// Every line given so far is taken; rethrows what taking one threw.
  void Finish();

 private:
  struct TGroupLine {
    const TLogLine* Line;
    uint64_t Index;
  };
  struct TBatch {
    std::vector<TGroupLine> Lines;
    uint64_t Mark = 0;  // the lines given before this mark are in it or before it
    bool bEnd = false;
  };
  struct TLane {
    static constexpr size_t BatchSize = 4096, Depth = 8;
    TMachineGroup Group;
    TBatch Batches[Depth];
    TBatch* Filling = nullptr;
    uint64_t Handed = 0;                         // batches given to the thread
    std::counting_semaphore<Depth> Free{Depth};  // batches the thread is done with
    std::counting_semaphore<Depth> Given{0};
    std::atomic<uint64_t> Done = 0;  // the mark of the batch taken last
    std::exception_ptr Failure;      // the first, after which it takes no more
    std::thread Thread;
    void Start();
    void Hand(uint64_t mark);
    void HandFilled(uint64_t mark, bool bEnd = false);
    void TakeBatch(const TBatch& batch);
    void Serve();
  };
  std::vector<std::unique_ptr<TLane>> FLanes;
  uint64_t FMarks = 0;
};

}  // namespace history
