// The links' arrays: values kept through every growth, copies apart from
// their source.
#include <gtest/gtest.h>

#include <cstdint>

#include "GrowingArray.h"
#include "LinkHistory.h"

namespace history {
namespace {

// Each value follows from its index, so a lost, doubled or moved element shows: Counted(3) holds 0
// Up, 1000 Down, 2000 Up.
TGrowingArray<TChange> Counted(int64_t count) {
  TGrowingArray<TChange> changes;
  for (int64_t i = 0; i < count; ++i)
    changes.emplace_back(i * 1000, i % 2 == 0 ? TLinkState::Up : TLinkState::Down);
  return changes;
}

// Checks against the rule of Counted. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void ExpectCounted(const TGrowingArray<TChange>& changes, int64_t count) {
  ASSERT_EQ(changes.size(), static_cast<size_t>(count));
  int64_t i = 0;
  for (const TChange& change : changes) {
    ASSERT_EQ(change.TimeMs, i * 1000) << i;
    ASSERT_EQ(change.State, i % 2 == 0 ? TLinkState::Up : TLinkState::Down) << i;
    ++i;
  }
}

TEST(GrowingArray, KeepsEveryValueThroughEachGrowth) {
  for (const int64_t count : {0, 1, 16, 17, 1000, 300000}) {
    TGrowingArray<TChange> changes = Counted(count);
    ExpectCounted(changes, count);
    // An empty array has no last element to read or remove.
    if (count == 0) continue;
    EXPECT_EQ(changes.back().TimeMs, (count - 1) * 1000);
    // Removing one and adding another keeps the size at count, and the new value must take the
    // freed last place.
    changes.pop_back();
    changes.emplace_back(-5, TLinkState::NotMonitored);
    EXPECT_EQ(changes.size(), static_cast<size_t>(count));
    EXPECT_EQ(changes[count - 1].TimeMs, -5);
    // With a single element, first and last are the same, so the replacement shows here too.
    EXPECT_EQ(changes.front().TimeMs, count == 1 ? -5 : 0);
  }
}

TEST(GrowingArray, ACopyHoldsTheSameValuesApartAndAMoveEmptiesItsSource) {
  for (const int64_t count : {0, 1, 40000}) {
    TGrowingArray<TChange> source = Counted(count);
    // The target of the assignment already holds three values, which must be gone afterwards, also
    // when the source is empty.
    TGrowingArray<TChange> copy(source), assigned = Counted(3);
    assigned = source;
    // Changed only after both copies were made: shared storage or a shared size could show up in
    // the checks below.
    source.emplace_back(1, TLinkState::Down);
    ExpectCounted(copy, count);
    ExpectCounted(assigned, count);
    // Assigning to itself must not release the values before they are copied.
    copy = copy;
    ExpectCounted(copy, count);
    copy.emplace_back(2, TLinkState::Up);
    EXPECT_EQ(copy.back().TimeMs, 2);
    const TGrowingArray<TChange> moved(std::move(assigned));
    ExpectCounted(moved, count);
    // Reading the moved-from array is intended: the test demands that it is empty, not merely
    // valid.
    EXPECT_TRUE(assigned.empty());
  }
}

}  // namespace
}  // namespace history
