// Whether two short texts (names, addresses, targets) are alike, compared
// in line: the history compares several of them for every line, and a call
// of memcmp for each cost more than the compare itself: in line, the names,
// senders and targets of the reading and the builder took 0.90 to 0.88 s a
// year with -s lines on one processor, 1.23 to 1.19 s without
// (bench/README.md).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace history {

namespace same_text {

template <typename T>
T Load(const char* at) {
  T word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Two words that together cover all `size` bytes (sizeof(T) <= size <= 2 * sizeof(T)).
template <typename T>
bool IsSameCovered(const char* a, const char* b, size_t size) {
  const size_t last = size - sizeof(T);
  return ((Load<T>(a) ^ Load<T>(b)) | (Load<T>(a + last) ^ Load<T>(b + last))) == 0;
}

}  // namespace same_text

/// a == b, byte for byte.
inline bool IsSameText(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  if (size >= 8 && size <= 16) return same_text::IsSameCovered<uint64_t>(a.data(), b.data(), size);
  if (size >= 4 && size < 8) return same_text::IsSameCovered<uint32_t>(a.data(), b.data(), size);
  return size == 0 || std::memcmp(a.data(), b.data(), size) == 0;
}

}  // namespace history
