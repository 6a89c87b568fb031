#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace lodgera {

// Text → small number, open addressing with linear probing. Built in one go for a cache, so
// it never erases; keys longer than a record id are not copied: those texts must outlive the index.
// Used where a std::unordered_map's per-node allocations and pointer chasing dominate the
// time of building an index over tens of thousands of records.
class TextIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  explicit TextIndex(std::size_t expectedKeys = 0) { rehash(expectedKeys); }

  // The value stored under `key`, or npos.
  std::uint32_t find(std::string_view key) const {
    if (slots_.empty()) return npos;
    std::uint64_t h = hash(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == npos) return npos;
      if (s.hash == h && s.holds(key)) return s.value;
    }
  }

  // Stores `value` under `key` unless the key is present; returns the stored value and
  // whether it was added.
  std::pair<std::uint32_t, bool> tryInsert(std::string_view key, std::uint32_t value) {
    return tryInsertHashed(key, hash(key), value);
  }

  // The same with the key's hash() worked out beforehand, so a caller inserting many keys
  // can hash them in one pass and ask for each key's slot early (prefetch()): the probes are
  // mostly cache misses, and this lets them overlap.
  static std::uint64_t hash(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a, then mixed so low bits spread
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
  }
  void prefetch(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
  }
  std::pair<std::uint32_t, bool> tryInsertHashed(std::string_view key, std::uint64_t h, std::uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size());
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == npos) {
        s.hash = h;
        s.value = value;
        s.size = static_cast<std::uint32_t>(key.size());
        if (key.size() <= Slot::inlineSize) std::memcpy(s.text.chars, key.data(), key.size());
        else s.text.far = key.data();
        ++size_;
        return {value, true};
      }
      if (s.hash == h && s.holds(key)) return {s.value, false};
    }
  }

  std::size_t size() const { return size_; }

 private:
  // Short keys (record ids are 13 characters) are copied into the slot, so confirming a
  // match does not chase a pointer into some record's storage: a cache miss per probe.
  struct Slot {
    static constexpr std::size_t inlineSize = 16;
    std::uint64_t hash = 0;
    std::uint32_t value = npos;
    std::uint32_t size = 0;
    union {
      char chars[inlineSize];
      const char* far;
    } text{};
    bool holds(std::string_view key) const {
      if (key.size() != size) return false;
      return std::memcmp(size <= inlineSize ? text.chars : text.far, key.data(), size) == 0;
    }
  };
  static_assert(sizeof(Slot) == 32);

  void rehash(std::size_t atLeastKeys) {
    std::size_t capacity = 16;
    while (capacity < atLeastKeys * 2 + 2) capacity *= 2;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.value == npos) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].value != npos) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace lodgera
