#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "manifest/asset_store.h"
#include "manifest/perfect_hash.h"

namespace varnoke::manifest {

// The build-time half of the packed asset store: compresses the built web UI,
// stores identical files once, lays the paths out in a perfect-hash table and
// hashes the script files. The packing tool writes the result into the
// program; tests build stores in memory with it.

struct PackInput {
  std::string path;  // "/assets/index-abc.js"
  std::vector<uint8_t> bytes;
};

struct PerfectHashLayout {
  uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<size_t> slot_key;  // for each slot, the index of the key in it
};

// A layout that gives every key a slot of its own. Keys must be distinct.
Result<PerfectHashLayout> layout_perfect_hash(const std::vector<std::string>& keys);

// One Brotli stream of `bytes` (quality 0..11, window 10..24 bits).
std::vector<uint8_t> brotli_pack(const std::vector<uint8_t>& bytes, int quality, int window_bits);

// "'sha256-" + base64(SHA-256(bytes)) + "'".
std::string script_hash_text(const std::vector<uint8_t>& bytes);

struct PackedSet {
  PerfectHashLayout layout;
  std::vector<std::string> paths;           // input order
  std::vector<size_t> blob_of_path;         // input order -> blob index
  std::vector<size_t> unpacked_size;        // input order
  std::vector<std::vector<uint8_t>> blobs;  // distinct packed streams
  std::vector<std::string> script_hashes;   // one per ".js" path, in path order
};

// Packs the files (paths distinct). Files with identical content share one blob.
Result<PackedSet> pack_files(const std::vector<PackInput>& files, int quality = 11,
                             int window_bits = 22);

// A store whose data lives in memory (tests, and tools that inspect a set).
class OwnedAssetStore {
 public:
  explicit OwnedAssetStore(PackedSet set);
  OwnedAssetStore(const OwnedAssetStore&) = delete;
  OwnedAssetStore& operator=(const OwnedAssetStore&) = delete;
  const EmbeddedAssetStore& store() const { return store_; }
  // Raw access for tests that damage an entry.
  std::vector<std::vector<uint8_t>>& blobs() { return set_.blobs; }

 private:
  PackedSet set_;
  std::vector<PerfectHashSlot<PackedBytes>> slots_;
  std::vector<ScriptHash> hashes_;
  EmbeddedAssetStore store_;
};

}  // namespace varnoke::manifest
