#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/perfect_hash.h"

namespace varnoke::manifest {

// One packed file: a Brotli stream lying in the program's constant data.
struct PackedBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t unpacked_size = 0;
};

enum class HashKind { Script, Style };

struct ScriptHash {
  HashKind kind = HashKind::Script;
  std::string_view text;  // 'sha256-<base64>'
};

// The packed web UI: path -> packed bytes, plus the hashes of its script
// files. Holds references to constant data only.
struct EmbeddedAssetStore {
  PerfectHashTable<PackedBytes> files;
  std::span<const ScriptHash> script_hashes;
  PerfectHashTable<std::span<const ScriptHash>> page_script_hashes;

  // The unpacked bytes of the file stored under exactly `path`; nothing when
  // the path is absent or its stream does not decode.
  std::optional<std::vector<uint8_t>> lookup(std::string_view path) const;

  // Every (path, packed bytes) pair in slot order, without unpacking.
  std::vector<std::pair<std::string_view, PackedBytes>> list_files() const;

  // The script hashes, then the page's own ones.
  std::vector<ScriptHash> script_hashes_for(std::string_view page_path) const;
};

// Unpacks one Brotli stream; nothing when it does not decode whole.
std::optional<std::vector<uint8_t>> brotli_unpack(const uint8_t* data, size_t size);

struct AssetResponse {
  std::vector<uint8_t> body;
  std::string content_type;
  std::string key;  // the store key that answered
};

// Serves one request path (without query or fragment, still percent-encoded):
// decodes it, forms the store key and falls back to `name.html`,
// `name/index.html` and the entry page. Nothing only when even the entry
// page is missing.
std::optional<AssetResponse> resolve_asset_request(const EmbeddedAssetStore& store,
                                                   std::string_view request_path);

// Percent-decodes `text` as UTF-8; bytes that are not UTF-8 become U+FFFD.
std::string percent_decode_utf8(std::string_view text);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The content type for a served file: from the extension for ".svg", else
// from the content where it is recognised, else from the extension.
std::string content_type_for(std::string_view name, std::span<const uint8_t> content);

}  // namespace varnoke::manifest
