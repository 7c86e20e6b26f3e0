#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace varnoke::manifest {

// A static perfect-hash table over constant data: every key lies in a slot of
// its own, found with one keyed hash, one displacement pair and one
// comparison. The packer (asset_pack.h) chooses the key and the pairs when
// the program is built; nothing here allocates.
struct HashParts {
  uint32_t g;   // picks the displacement pair
  uint32_t f1;  // scaled by d1
  uint32_t f2;  // offset
};

namespace detail {
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}
}  // namespace detail

// Keyed hash of the key's bytes (no length prefix, no terminator).
inline HashParts hash_parts(uint64_t key, std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL ^ detail::mix64(key);
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  uint64_t a = detail::mix64(h ^ key);
  uint64_t b = detail::mix64(h + 0x9e3779b97f4a7c15ULL + (key << 1));
  return HashParts{static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a),
                   static_cast<uint32_t>(b)};
}

struct Displacement {
  uint32_t d1;
  uint32_t d2;
};

// Slot index of a key with the given parts, table of `slots` slots and
// `pairs` displacement pairs.
inline size_t slot_index(const HashParts& p, const Displacement& d, size_t slots) {
  uint64_t v = static_cast<uint64_t>(d.d2) + static_cast<uint64_t>(p.f1) * d.d1 + p.f2;
  return static_cast<size_t>(v % slots);
}

template <class Value>
struct PerfectHashSlot {
  std::string_view key;
  Value value;
};

template <class Value>
struct PerfectHashTable {
  uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PerfectHashSlot<Value>> slots;

  // The value stored under exactly `key` (same length, same bytes), or null.
  const Value* find(std::string_view key) const {
    if (displacements.empty() || slots.empty()) return nullptr;
    HashParts p = hash_parts(hash_key, key);
    const Displacement& d = displacements[p.g % displacements.size()];
    const PerfectHashSlot<Value>& slot = slots[slot_index(p, d, slots.size())];
    if (slot.key.size() != key.size() || std::memcmp(slot.key.data(), key.data(), key.size()) != 0)
      return nullptr;
    return &slot.value;
  }
};

}  // namespace varnoke::manifest
