/*
 * Hands link updates in batches from the giving thread to each lane's own thread, through a ring
 * of four. Free counts the batches that may be filled, Given those waiting to be applied. A giver
 * four batches ahead blocks in Start.
 */
#include "LinkLanes.h"

namespace history {

void TLinkUpdate::Apply() const {
  if (Kind == State)
    Link->StateLine(Line);
  else
    Link->NotMonitored(Line.TimeMs, Kind == NotMonitoredResumes);
}

TLinkLanes::TLinkLanes(unsigned lanes) {
  for (unsigned i = 0; i < lanes; ++i) FLanes.push_back(std::make_unique<TLane>());
}

// An empty batch tells the thread to end.
TLinkLanes::~TLinkLanes() {
  for (const std::unique_ptr<TLane>& lane : FLanes) {
    if (lane->Filling != nullptr && !lane->Filling->empty()) lane->Hand();
    if (lane->Filling == nullptr) lane->Start();
    lane->Hand();
    lane->Thread.join();
  }
}

void TLinkLanes::Wait() {
  for (const std::unique_ptr<TLane>& lane : FLanes) {
    if (lane->Filling != nullptr && !lane->Filling->empty()) lane->Hand();
    // Holding all four permits proves every batch is done and makes Failure readable here; a batch
    // still being filled would keep one and block this.
    for (size_t i = 0; i < TLane::Depth; ++i) lane->Free.acquire();
    lane->Free.release(TLane::Depth);
    if (lane->Failure != nullptr) std::rethrow_exception(lane->Failure);
  }
}

TLinkLanes::TLane::TLane() : Thread([this] { Serve(); }) {
  // The thread already runs, but touches no batch before the first Hand.
  for (std::vector<TLinkUpdate>& batch : Batches) batch.reserve(BatchSize);
}

void TLinkLanes::TLane::Start() {
  Free.acquire();
  // Serve counts alike: the sixth batch, Handed 5, is slot 1 on both sides.
  Filling = &Batches[Handed % Depth];
  Filling->clear();
}

void TLinkLanes::TLane::Hand() {
  Filling = nullptr;
  ++Handed;
  Given.release();
}

void TLinkLanes::TLane::Serve() {
  for (uint64_t served = 0;; ++served) {
    Given.acquire();
    const std::vector<TLinkUpdate>& batch = Batches[served % Depth];
    if (batch.empty()) return;
    try {
      // After a failure batches are still taken and freed, or the giver would block.
      if (Failure == nullptr)
        for (const TLinkUpdate& update : batch) update.Apply();
    } catch (...) {
      Failure = std::current_exception();
    }
    Free.release();
  }
}

}  // namespace history
