/*
 * Spreads log lines over lanes, each owning one machine group, and lets the caller find out when
 * lines are taken. A threaded lane has a ring of batches: the caller fills one and hands it over,
 * and the lane's thread works through them in the same order. Two semaphores pass batches back and
 * forth, and an atomic mark reports progress. Marks, announcements and finishing all come from the
 * calling thread, which touches a group only after waiting.
 */
#include "GroupLanes.h"

#include <algorithm>

namespace history {

TGroupLanes::TGroupLanes(unsigned threads) {
  threads = std::min(threads, MaxThreads);
  // At least one lane exists even for 0 threads; it gets no thread, so its group is fed directly.
  // 12 threads become 8 lanes.
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) FLanes.push_back(std::make_unique<TLane>());
  if (threads == 0) return;
  for (const std::unique_ptr<TLane>& lane : FLanes) {
    for (TBatch& batch : lane->Batches) batch.Lines.reserve(TLane::BatchSize);
    lane->Thread = std::thread([&lane = *lane] { lane.Serve(); });
  }
}

// A batch marked as the end tells the thread to end.
TGroupLanes::~TGroupLanes() {
  for (const std::unique_ptr<TLane>& lane : FLanes) {
    if (!lane->Thread.joinable()) continue;
    lane->HandFilled(FMarks, true);
    lane->Thread.join();
  }
}

void TGroupLanes::Announce(const TLogLine& line) {
  // The lanes must be idle here, since the groups are read and changed from this thread.
  WaitDone(Mark());
  TMachineGroup::TCandidate first;
  size_t firstGroup = 0;
  for (size_t group = 0; group < FLanes.size(); ++group) {
    const TMachineGroup::TCandidate candidate = Group(group).Candidate(line);
    if (candidate.bBefore(first)) first = candidate, firstGroup = group;
  }
  if (first.Run != nullptr) Group(firstGroup).Announced(*first.Run, line.Target);
}

uint64_t TGroupLanes::Mark() {
  ++FMarks;
  // Even a lane with no new lines gets a batch, or its Done would never reach this mark.
  for (const std::unique_ptr<TLane>& lane : FLanes)
    if (lane->Thread.joinable()) lane->HandFilled(FMarks);
  return FMarks;
}

bool TGroupLanes::bDone(uint64_t mark) const {
  for (const std::unique_ptr<TLane>& lane : FLanes)
    if (lane->Thread.joinable() && lane->Done.load(std::memory_order_acquire) < mark) return false;
  return true;
}

void TGroupLanes::WaitDone(uint64_t mark) const {
  for (const std::unique_ptr<TLane>& lane : FLanes) {
    if (!lane->Thread.joinable()) continue;
    for (uint64_t done; (done = lane->Done.load(std::memory_order_acquire)) < mark;)
      lane->Done.wait(done, std::memory_order_acquire);
  }
}

void TGroupLanes::Finish() {
  WaitDone(Mark());
  for (const std::unique_ptr<TLane>& lane : FLanes)
    if (lane->Failure != nullptr) std::rethrow_exception(lane->Failure);
}

void TGroupLanes::TLane::Start() {
  // Blocks while all 8 batches are with the thread. With Handed at 9, slot 1 is filled next.
  Free.acquire();
  Filling = &Batches[Handed % Depth];
  Filling->Lines.clear();
  Filling->bEnd = false;
}

void TGroupLanes::TLane::Hand(uint64_t mark) {
  Filling->Mark = mark;
  Filling = nullptr;
  ++Handed;
  Given.release();
}

// What is being filled, none or some lines, goes to the thread with the mark.
void TGroupLanes::TLane::HandFilled(uint64_t mark, bool bEnd) {
  if (Filling == nullptr) Start();
  Filling->bEnd = bEnd;
  Hand(mark);
}

// A lane's lines are spread over the records of all: each is fetched from
// memory some lines ahead, its text when the record has come.
void TGroupLanes::TLane::TakeBatch(const TBatch& batch) {
  const TGroupLine* const lines = batch.Lines.data();
  const size_t count = batch.Lines.size();
  constexpr size_t RecordAhead = 16, TextAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + RecordAhead < count) {
      const TLogLine* const record = lines[i + RecordAhead].Line;
      __builtin_prefetch(record);  // the fields it reads fill two cache lines
      __builtin_prefetch(Ahead(record, 64));
    }
    if (i + TextAhead < count) {
      const TLogLine& ahead = *lines[i + TextAhead].Line;
      __builtin_prefetch(ahead.Sender.data());
      __builtin_prefetch(ahead.Target.data());
      __builtin_prefetch(ahead.HostName.data());
    }
    Group.Add(*lines[i].Line, lines[i].Index);
  }
}

void TGroupLanes::TLane::Serve() {
  for (uint64_t served = 0;; ++served) {
    Given.acquire();
    const TBatch& batch = Batches[served % Depth];
    try {
      // After a failure batches are still drained unread, so that neither Start nor WaitDone
      // blocks forever.
      if (Failure == nullptr) TakeBatch(batch);
    } catch (...) {
      Failure = std::current_exception();
    }
    // Copied before Free is released, as the caller may then refill this batch at once.
    const uint64_t mark = batch.Mark;
    const bool bEnd = batch.bEnd;
    Free.release();
    Done.store(mark, std::memory_order_release);
    Done.notify_all();
    if (bEnd) return;
  }
}

}  // namespace history
