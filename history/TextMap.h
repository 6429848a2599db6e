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

/// Eight bytes of text from `at` as a number.
inline uint64_t Load64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// Four bytes of text from `at` as a number.
inline uint64_t Load32(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// The first and the last eight bytes of a text, in two loads that overlap
/// when it is shorter than 16; of a text shorter than eight, its first and
/// last four, or its bytes when it has fewer than four: the ends of a name
/// read without a loop over its bytes.
struct TTextWords {
  uint64_t First = 0, Last = 0;
  [[gnu::always_inline]] explicit TTextWords(std::string_view text) {
    const char* const at = text.data();
    const size_t size = text.size();
    if (size >= 8) {
      First = Load64(at), Last = Load64(at + size - 8);
    } else if (size >= 4) {
      First = Load32(at), Last = Load32(at + size - 4);
    } else if (size > 0) {
      First = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[size / 2]) << 8 |
              static_cast<unsigned char>(at[size - 1]) << 16;
    }
  }
};

/// The high and low halves of a full product folded together: every bit
/// of either factor moves every bit of the result.
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

/// The hash of a text: its first and last eight bytes, and those between.
[[gnu::always_inline]] inline uint64_t HashText(std::string_view text) {
  constexpr uint64_t Mix = 0x9E3779B97F4A7C15, Other = 0xE7037ED1A0B428DB;
  const TTextWords words(text);
  uint64_t hash = FoldedProduct(words.First ^ Mix, words.Last ^ Other ^ text.size());
  for (size_t at = 8; at + 8 < text.size(); at += 8)
    hash = FoldedProduct(hash ^ Load64(text.data() + at), Other);
  return FoldedProduct(hash ^ Mix, Other);
}

/// Whether two short texts are the same: eight bytes at a time, without
/// the call that costs more than such a comparison.
[[gnu::always_inline]] inline bool bSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const TTextWords left(a), right(b);
  if (((left.First ^ right.First) | (left.Last ^ right.Last)) != 0) return false;
  for (size_t at = 8; at + 8 < a.size(); at += 8)
    if (Load64(a.data() + at) != Load64(b.data() + at)) return false;
  return true;
}

/// A map from text to T that is never shrunk: open addressing over a power
/// of two of slots, so that a look-up costs a hash, a mask and mostly one
/// comparison. Values keep their place while the map grows.
template <class T>
class TTextMap {
 public:
  /// The value of key; nullptr when it has none.
  [[gnu::always_inline]] T* Find(std::string_view key) { return Find(key, HashText(key)); }

  /// The value of key, whose HashText is `hash`; nullptr when it has none.
  [[gnu::always_inline]] T* Find(std::string_view key, uint64_t hash) {
    if (FSlots.empty()) return nullptr;
    for (size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
      const TSlot& at = FSlots[slot];
      if (at.Entry == nullptr) return nullptr;
      if (at.Hash == hash && bSameText(at.Entry->Key, key)) return &at.Entry->Value;
    }
  }

  /// The value of key, made when it has none.
  T& operator[](std::string_view key) { return At(key, HashText(key)); }

  /// The same, for a key whose HashText is `hash`.
  T& At(std::string_view key, uint64_t hash) {
    if (T* found = Find(key, hash)) return *found;
    return Insert(key, hash);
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

  [[gnu::noinline]] T& Insert(std::string_view key, uint64_t hash) {
    if ((FEntries.size() + 1) * 4 > FSlots.size() * 3) Grow();
    FEntries.push_back(std::make_unique<TEntry>(TEntry{std::string(key), T{}}));
    Place(hash, FEntries.back().get());
    return FEntries.back()->Value;
  }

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

/// Bits by a 64-bit hash, never shrunk: what a table by text would keep,
/// without comparing texts, where a bit that two texts of one hash share
/// does no harm.
class THashBits {
 public:
  /// `bits` not 0.
  void Note(uint64_t hash, unsigned bits) {
    const size_t at = SlotOf(hash);
    if (FSlots[at].Bits == 0) return Insert(hash, bits);
    FSlots[at].Bits |= bits;
  }
  /// 0 when none were noted.
  unsigned Of(uint64_t hash) const { return FSlots[SlotOf(hash)].Bits; }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    unsigned Bits = 0;  // 0: a free slot
  };
  std::vector<TSlot> FSlots = std::vector<TSlot>(16);
  size_t FUsed = 0;

  size_t Mask() const { return FSlots.size() - 1; }
  // The hash's slot, or the free one where it would go.
  size_t SlotOf(uint64_t hash) const {
    size_t at = hash & Mask();
    while (FSlots[at].Bits != 0 && FSlots[at].Hash != hash) at = (at + 1) & Mask();
    return at;
  }
  [[gnu::noinline]] void Insert(uint64_t hash, unsigned bits) {
    if ((FUsed + 1) * 4 > FSlots.size() * 3) {
      std::vector<TSlot> old(FSlots.size() * 2);
      old.swap(FSlots);
      for (const TSlot& slot : old)
        if (slot.Bits != 0) FSlots[SlotOf(slot.Hash)] = slot;
    }
    FSlots[SlotOf(hash)] = {hash, bits};
    ++FUsed;
  }
};

}  // namespace history
