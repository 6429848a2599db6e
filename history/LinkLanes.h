// The updates of the links, applied on a few threads: each link's on one
// of them, in the order they were given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "LinkHistory.h"

namespace history {

/// One thing a message tells a link.
struct TLinkUpdate {
  enum TKind : uint8_t { State, NotMonitored, NotMonitoredResumes };
  TLinkHistory* Link = nullptr;
  TKind Kind = State;
  TStateLine Line;  ///< of State; of the others only its TimeMs
  void Apply() const;
};

class TLinkLanes {
 public:
  /// lanes 0: each update is applied at once, by the caller.
  explicit TLinkLanes(unsigned lanes);
  /// Applies what was given, then stops.
  ~TLinkLanes();
  TLinkLanes(const TLinkLanes&) = delete;
  TLinkLanes& operator=(const TLinkLanes&) = delete;

  void Give(const TLinkUpdate& update) {
    TLinkHistory::TGiven& given = update.Link->FGiven;
    if (update.Kind == TLinkUpdate::State && given.bState && given.bUp == update.Line.bUp) {
      given.HeldMs = std::max(given.HeldMs, update.Line.TimeMs);
      return;
    }
    if (given.HeldMs != INT64_MIN)
      Pass({.Link = update.Link,
            .Kind = TLinkUpdate::State,
            .Line = {.bUp = given.bUp, .TimeMs = given.HeldMs}});
    given = {.bState = update.Kind == TLinkUpdate::State, .bUp = update.Line.bUp};
    Pass(update);
  }
  /// Every update given so far is applied; rethrows what applying one threw.
  void Wait();

 private:
  struct TLane {
    static constexpr size_t BatchSize = 16384, Depth = 4;
    std::vector<TLinkUpdate> Batches[Depth];
    std::vector<TLinkUpdate>* Filling = nullptr;
    uint64_t Handed = 0;                         // batches given to the thread
    std::counting_semaphore<Depth> Free{Depth};  // batches the thread is done with
    std::counting_semaphore<Depth> Given{0};
    std::exception_ptr Failure;  // the first, after which it applies no more
    std::thread Thread;
    TLane();
    void Start();
    void Hand();
    void Serve();
  };
  std::vector<std::unique_ptr<TLane>> FLanes;
  void Pass(const TLinkUpdate& update) {
    if (FLanes.empty()) return update.Apply();
    TLane& lane = *FLanes[LaneOf(update.Link)];
    if (lane.Filling == nullptr) lane.Start();
    lane.Filling->push_back(update);
    if (lane.Filling->size() == TLane::BatchSize) lane.Hand();
  }
  size_t LaneOf(const TLinkHistory* link) const {
    const uint64_t mixed = (reinterpret_cast<uintptr_t>(link) >> 4) * 0x9e3779b97f4a7c15u;
    return (mixed >> 32) % FLanes.size();
  }
};

}  // namespace history
