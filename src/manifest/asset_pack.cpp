/*
 * Packs a set of files into compressed blobs plus a lookup table, and can expose the result as an
 * in-memory store. pack_files merges identical contents, compresses them on a few threads, asks
 * layout_perfect_hash for a slot per path, and hashes the scripts. OwnedAssetStore then takes the
 * PackedSet over and builds the slot array that lookups read. Its store_ refers to the object's
 * other members, so those must be filled first and stay in place.
 */
#include "manifest/asset_pack.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <thread>

namespace varnoke::manifest {

// Keys are hashed into buckets, and a displacement pair is searched for each bucket that sends its
// keys to free slots. There are as many slots as keys, so a finished layout has no gaps. Equal
// keys hash alike and would collide under every seed, ending in the error after all seeds are
// tried.
Result<PerfectHashLayout> layout_perfect_hash(const std::vector<std::string>& keys) {
  PerfectHashLayout layout;
  const size_t n = keys.size();
  if (n == 0) return layout;
  // About four keys per bucket, rounded up: 5 keys give (5 + 3) / 4 = 2 buckets.
  const size_t buckets = (n + 3) / 4;
  for (uint64_t seed = 1; seed < 10000; ++seed) {
    uint64_t hash_key = seed * 0x9e3779b97f4a7c15ULL;
    std::vector<HashParts> parts(n);
    std::vector<std::vector<size_t>> bucket_keys(buckets);
    for (size_t i = 0; i < n; ++i) {
      parts[i] = hash_parts(hash_key, keys[i]);
      bucket_keys[parts[i].g % buckets].push_back(i);
    }
    std::vector<size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    // Large buckets are placed first, while most slots are free; a bucket with one key can still
    // fit late.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return bucket_keys[a].size() > bucket_keys[b].size();
    });
    std::vector<Displacement> displacements(buckets, Displacement{0, 0});
    std::vector<size_t> slot_key(n, SIZE_MAX);
    bool ok = true;
    for (size_t b : order) {
      const auto& members = bucket_keys[b];
      if (members.empty()) continue;
      bool placed = false;
      for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<size_t> chosen;
          bool fits = true;
          for (size_t k : members) {
            size_t s = slot_index(parts[k], Displacement{d1, d2}, n);
            // A slot must be free in the table and also not picked by an earlier key of this same
            // bucket, since slot_key is written only once the whole bucket fits.
            if (slot_key[s] != SIZE_MAX ||
                std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
              fits = false;
              break;
            }
            chosen.push_back(s);
          }
          if (!fits) continue;
          for (size_t j = 0; j < members.size(); ++j) slot_key[chosen[j]] = members[j];
          displacements[b] = Displacement{d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    // One bucket without a place spoils the whole attempt; the next seed starts again with fresh
    // tables.
    if (!ok) continue;
    layout.hash_key = hash_key;
    layout.displacements = std::move(displacements);
    layout.slot_key = std::move(slot_key);
    return layout;
  }
  return make_error("no perfect-hash layout found for " + std::to_string(n) + " keys");
}

std::vector<uint8_t> brotli_pack(const std::vector<uint8_t>& bytes, int quality, int window_bits) {
  size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
  // A bound of 0 means the library could not give one, so a little more than the input size is
  // tried.
  if (bound == 0) bound = bytes.size() + 1024;
  std::vector<uint8_t> out(bound);
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &out_size, out.data()))
    return {};
  // out_size went in as the capacity and came back as the bytes written.
  out.resize(out_size);
  return out;
}

std::string script_hash_text(const std::vector<uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // 32 digest bytes become 44 base64 characters and a closing NUL, which fit in 64; the returned
  // length leaves the NUL out.
  unsigned char b64[64] = {};
  int len = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(len)) + "'";
}

Result<PackedSet> pack_files(const std::vector<PackInput>& files, int quality, int window_bits) {
  PackedSet set;
  std::map<std::string, size_t> blob_of_content;  // content -> blob
  std::vector<const std::vector<uint8_t>*> distinct;
  for (const auto& f : files) {
    if (std::find(set.paths.begin(), set.paths.end(), f.path) != set.paths.end())
      return make_error("duplicate path " + f.path);
    set.paths.push_back(f.path);
    set.unpacked_size.push_back(f.bytes.size());
    // The index offered is that of the next new blob and is used only if the content is new.
    // Contents A, B, A give blob_of_path 0, 1, 0.
    auto [it, inserted] =
        blob_of_content.emplace(std::string(f.bytes.begin(), f.bytes.end()), distinct.size());
    if (inserted) distinct.push_back(&f.bytes);
    set.blob_of_path.push_back(it->second);
  }
  set.blobs.resize(distinct.size());
  // The highest quality is slow on large scripts: pack on a few threads.
  std::atomic<size_t> next{0};
  // The shared counter hands each index to one worker, and blobs already has its full size, so the
  // threads write to separate elements without a lock.
  auto worker = [&] {
    for (size_t i = next++; i < distinct.size(); i = next++)
      set.blobs[i] = brotli_pack(*distinct[i], quality, window_bits);
  };
  {
    // The threads join when this block closes, so blobs is complete before it is checked below.
    // hardware_concurrency may answer 0, which the clamp raises to 1.
    std::vector<std::jthread> pool;
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 0; t < n; ++t) pool.emplace_back(worker);
  }
  // Even empty input packs to at least one byte, so an empty blob can only mean failure.
  for (const auto& blob : set.blobs)
    if (blob.empty()) return make_error("Brotli could not pack a file");
  auto layout = layout_perfect_hash(set.paths);
  if (!layout) return layout.take_error();
  set.layout = std::move(*layout);
  std::vector<size_t> scripts;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].path.ends_with(".js")) scripts.push_back(i);
  std::sort(scripts.begin(), scripts.end(),
            [&](size_t a, size_t b) { return files[a].path < files[b].path; });
  for (size_t i : scripts) set.script_hashes.push_back(script_hash_text(files[i].bytes));
  return set;
}

OwnedAssetStore::OwnedAssetStore(PackedSet set) : set_(std::move(set)) {
  for (size_t slot = 0; slot < set_.layout.slot_key.size(); ++slot) {
    size_t k = set_.layout.slot_key[slot];
    const auto& blob = set_.blobs[set_.blob_of_path[k]];
    // The blob pointer leads into set_.blobs: bytes changed in place show up in lookups, but a
    // blob that reallocates leaves the pointer stale.
    slots_.push_back({set_.paths[k], PackedBytes{blob.data(), blob.size(), set_.unpacked_size[k]}});
  }
  for (const auto& h : set_.script_hashes) hashes_.push_back(ScriptHash{HashKind::Script, h});
  // The store is wired up last because growing slots_ or hashes_ would move the elements it refers
  // to.
  store_.files.hash_key = set_.layout.hash_key;
  store_.files.displacements = set_.layout.displacements;
  store_.files.slots = slots_;
  store_.script_hashes = hashes_;
}

}  // namespace varnoke::manifest
