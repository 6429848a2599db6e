/*
 * Replaces the global operator new and delete so that callers can count allocations or make chosen
 * ones throw std::bad_alloc, until Disarm returns the count.
 */
#include "FailingAllocator.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {
bool Armed = false;
size_t Allocations = 0;
size_t FirstFailing = std::numeric_limits<size_t>::max();
size_t FailingSize = 0;  // 0: none
}  // namespace

namespace failingalloc {

// Counts from zero: FailFrom(2) lets two allocations through, then fails the third and those after
// it.
void FailFrom(size_t first) {
  Allocations = 0;
  FirstFailing = first;
  Armed = true;
}

void Count() { FailFrom(std::numeric_limits<size_t>::max()); }

void FailNextOfSize(size_t size) { FailingSize = size; }

size_t Disarm() {
  Armed = false;
  FailingSize = 0;
  return Allocations;
}

}  // namespace failingalloc

void* operator new(size_t size) {
  if (Armed && Allocations++ >= FirstFailing) throw std::bad_alloc();
  // Needs no arming, and clears itself before throwing, so a single request fails.
  if (FailingSize != 0 && size == FailingSize) {
    FailingSize = 0;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for exhausted memory.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
