// Values by a short text: the names of machines and senders, which every
// line of a log looks up.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace history {

/// The hash of a text, eight bytes at a time.
inline uint64_t HashText(std::string_view text) {
  constexpr uint64_t Mix = 0x9E3779B97F4A7C15;
  const char* at = text.data();
  size_t left = text.size();
  uint64_t hash = left * Mix;
  for (; left >= 8; left -= 8, at += 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    hash = (hash ^ word) * Mix;
    hash ^= hash >> 29;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < left; ++i) tail |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  hash = (hash ^ tail) * Mix;
  return hash ^ (hash >> 32);
}

/// Whether two short texts are the same: eight bytes at a time, without
/// the call that costs more than such a comparison.
inline bool bSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t at = 0;
  for (uint64_t left, right; at + 8 <= a.size(); at += 8) {
    std::memcpy(&left, a.data() + at, sizeof left);
    std::memcpy(&right, b.data() + at, sizeof right);
    if (left != right) return false;
  }
  for (; at < a.size(); ++at)
    if (a[at] != b[at]) return false;
  return true;
}

/// A map from text to T that is never shrunk: open addressing over a power
/// of two of slots, so that a look-up costs a hash, a mask and mostly one
/// comparison. Values keep their place while the map grows.
template <class T>
class TTextMap {
 public:
  /// The value of key; nullptr when it has none.
  T* Find(std::string_view key) {
    if (FSlots.empty()) return nullptr;
    const uint64_t hash = HashText(key);
    for (size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      const TSlot& at = FSlots[slot];
      if (at.Entry == nullptr) return nullptr;
      if (at.Hash == hash && bSameText(at.Entry->Key, key)) return &at.Entry->Value;
    }
  }

  /// The value of key, made when it has none.
  T& operator[](std::string_view key) {
    if (T* found = Find(key)) return *found;
    if ((FEntries.size() + 1) * 4 > FSlots.size() * 3) Grow();
    FEntries.push_back(std::make_unique<TEntry>(std::string(key), T{}));
    Place(HashText(key), FEntries.back().get());
    return FEntries.back()->Value;
  }

 private:
  struct TEntry {
    std::string Key;
    T Value;
  };
  struct TSlot {
    uint64_t Hash = 0;
    TEntry* Entry = nullptr;
  };
  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::vector<TSlot> FSlots;

  size_t Mask() const { return FSlots.size() - 1; }

  void Place(uint64_t hash, TEntry* entry) {
    size_t slot = hash & Mask();
    while (FSlots[slot].Entry != nullptr) slot = (slot + 1) & Mask();
    FSlots[slot] = {hash, entry};
  }

  void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 16 : FSlots.size() * 2);
    old.swap(FSlots);
    for (const TSlot& slot : old)
      if (slot.Entry != nullptr) Place(slot.Hash, slot.Entry);
  }
};

}  // namespace history
