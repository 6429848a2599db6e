// A replacement of operator new for tests of running out of memory: armed,
// it counts the allocations and fails every one from a chosen one onwards.
// Link FailingAllocator.cpp into the test program that uses it: defined in a
// file of their own, the replacements are never inlined into the callers,
// whose memory the compiler would then see taken by new and given to free.
#pragma once

#include <cstddef>

namespace failingalloc {

/// From now on allocation number `first` (counting from 0) and every later
/// one throws std::bad_alloc; the ones before it succeed.
void FailFrom(size_t first);

/// Counts allocations from now on without failing any.
void Count();

/// The next allocation of exactly size bytes throws std::bad_alloc; the
/// others succeed.
void FailNextOfSize(size_t size);

/// Stops counting and failing; returns the allocations counted.
size_t Disarm();

}  // namespace failingalloc
