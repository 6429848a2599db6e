// A vector of plain values that grows by realloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace history {

/// The part of std::vector's interface the links use, for values copied
/// by their bytes. It grows by realloc, which moves a large block's pages
/// instead of copying them: std::vector copies every element it holds into
/// new pages at each doubling, and each page is faulted in once more (with
/// 24-byte outages, the year of 1,000 links without -s lines on one
/// processor took 1.30 s with std::vector and 1.23 s with this, see
/// bench/README.md). Throws std::bad_alloc when memory runs out.
template <typename T>
class TGrowingArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TGrowingArray() = default;
  TGrowingArray(const TGrowingArray& other) { *this = other; }
  TGrowingArray(TGrowingArray&& other) noexcept { Swap(other); }
  TGrowingArray& operator=(const TGrowingArray& other);
  TGrowingArray& operator=(TGrowingArray&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~TGrowingArray() { std::free(FData); }

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  T* begin() { return FData; }
  T* end() { return FData + FSize; }
  const T* begin() const { return FData; }
  const T* end() const { return FData + FSize; }
  T& operator[](size_t i) { return FData[i]; }
  const T& operator[](size_t i) const { return FData[i]; }
  T& front() { return FData[0]; }
  const T& front() const { return FData[0]; }
  T& back() { return FData[FSize - 1]; }
  const T& back() const { return FData[FSize - 1]; }
  void pop_back() { --FSize; }
  void push_back(const T& value) { emplace_back(value); }
  template <typename... TArgs>
  T& emplace_back(TArgs&&... args) {
    if (FSize == FCapacity) Grow();
    return *new (FData + FSize++) T(std::forward<TArgs>(args)...);
  }

 private:
  T* FData = nullptr;
  size_t FSize = 0, FCapacity = 0;
  void Grow();
  void Swap(TGrowingArray& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
  }
};

template <typename T>
TGrowingArray<T>& TGrowingArray<T>::operator=(const TGrowingArray& other) {
  if (this == &other || other.empty()) {
    FSize = this == &other ? FSize : 0;
    return *this;
  }
  TGrowingArray copy;
  copy.FData = static_cast<T*>(std::malloc(other.FSize * sizeof(T)));
  if (copy.FData == nullptr) throw std::bad_alloc();
  std::memcpy(static_cast<void*>(copy.FData), other.FData, other.FSize * sizeof(T));
  copy.FSize = copy.FCapacity = other.FSize;
  Swap(copy);
  return *this;
}

template <typename T>
void TGrowingArray<T>::Grow() {
  const size_t capacity = FCapacity == 0 ? 16 : FCapacity * 2;
  if (capacity > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
  void* const data = std::realloc(FData, capacity * sizeof(T));
  if (data == nullptr) throw std::bad_alloc();
  FData = static_cast<T*>(data);
  FCapacity = capacity;
}

}  // namespace history
