/*
 * Finds packed web files by request path, unpacks them and works out their content type.
 * resolve_asset_request strips and percent-decodes the path, forms candidate names, and turns each
 * into a key with store_key until EmbeddedAssetStore::lookup answers. lookup finds the packed
 * stream and brotli_unpack expands it; HTML is then made valid UTF-8, and content_type_for weighs
 * the extension against the first bytes. The functions keep no state between calls, so a file is
 * unpacked again on each request.
 */
#include "manifest/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/text.h"
#include "base/utf8.h"

namespace varnoke::manifest {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr size_t kBufferSize = 4096;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The store key of a name: "/" + its non-empty segments ("/" and "\" both
// separate) joined by "/".
std::string store_key(std::string_view name) {
  // Empty segments vanish, so "assets//a.js" and "\assets\a.js" both give "/assets/a.js". Segments
  // "." and ".." are not resolved; they stay in the key as ordinary text.
  std::string key;
  key.reserve(name.size() + 1);
  size_t start = 0;
  // i runs one past the end so that the last segment is closed like the others.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (i > start) {
        key += '/';
        for (size_t k = start; k < i; ++k) key += name[k];
      }
      start = i + 1;
    }
  }
  if (key.empty()) key.push_back('/');
  return key;
}

std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "v1.2/readme" has no extension, while
  // ".js" has "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

std::string type_for_extension(std::string_view ext_raw) {
  // The array size must match the list. A larger one would add empty pairs, and a name without an
  // extension would match such a pair and get an empty type instead of the fallback.
  static const std::array<std::pair<std::string_view, std::string_view>, 28> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
      // Types the bundled editor and fonts need; without them they would go
      // out as HTML and fail to load.
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"map", "application/json"},
      {"xml", "application/xml"},
  }};
  std::string ext = base::lower_ascii(ext_raw);
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  // Unknown and empty extensions count as HTML, which suits page paths such as "about".
  return "text/html";
}

// The length test comes first so that short content is never read past its end. Bytes are compared
// as unsigned because char may be signed, and 0x89 would then not equal itself.
bool starts_with_bytes(std::span<const uint8_t> c, std::string_view magic, size_t at = 0) {
  if (c.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), c.begin() + static_cast<long>(at),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// What the content's first bytes say it is; empty when they say nothing
// (plain text included).
std::string sniff(std::span<const uint8_t> c) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of each signature; as plain C strings, those with a NUL
  // would be cut at it.
  if (starts_with_bytes(c, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(c, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(c, "GIF87a"sv) || starts_with_bytes(c, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length, so the format name is looked for at offset 8.
  if (starts_with_bytes(c, "RIFF"sv) && starts_with_bytes(c, "WEBP"sv, 8)) return "image/webp";
  if (starts_with_bytes(c, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(c, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(c, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(c, "OTTO"sv)) return "font/otf";
  if (starts_with_bytes(c, "\x00\x01\x00\x00"sv)) return "font/ttf";
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \x00 escape.
  if (starts_with_bytes(c,
                        "\x00"
                        "asm"sv))
    return "application/wasm";
  if (starts_with_bytes(c, "%PDF-"sv)) return "application/pdf";
  size_t i = 0;
  if (starts_with_bytes(c, "\xEF\xBB\xBF"sv)) i = 3;
  while (i < c.size() && (c[i] == ' ' || c[i] == '\t' || c[i] == '\n' || c[i] == '\r')) ++i;
  // 16 bytes are enough: the longest tag has 14 characters and needs one more after it. i never
  // exceeds c.size(), so the subtraction cannot wrap.
  const std::string head = base::lower_ascii(std::string_view(
      reinterpret_cast<const char*>(c.data()) + i, std::min<size_t>(16, c.size() - i)));
  for (std::string_view tag : {"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv}) {
    // The character after the tag must end its name, or "<header>" would pass for "<head". Content
    // that stops right after the tag is not recognised.
    if (head.starts_with(tag) && head.size() > tag.size()) {
      char next = head[tag.size()];
      if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r')
        return "text/html";
    }
  }
  return {};
}

}  // namespace

// Feeds the stream through fixed buffers until the decoder reports its end, so the unpacked size
// need not be known. A stream of 10000 bytes goes in as 4096, 4096 and 1808.
std::optional<std::vector<uint8_t>> brotli_unpack(const uint8_t* data, size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(size);
  std::array<uint8_t, kBufferSize> in_buf{};
  std::array<uint8_t, kBufferSize> out_buf{};
  size_t offset = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf.data();
  for (;;) {
    // Refill only when the decoder has used up the buffer; otherwise next_in still points at
    // unread bytes that a copy would overwrite.
    if (avail_in == 0 && offset < size) {
      avail_in = std::min(kBufferSize, size - offset);
      std::copy_n(data + offset, avail_in, in_buf.begin());
      offset += avail_in;
      next_in = in_buf.data();
    }
    size_t avail_out = out_buf.size();
    uint8_t* next_out = out_buf.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    // Output is collected before the result is examined, since the successful last call may also
    // deliver bytes. When the decoder wants more room, the next round offers the emptied buffer
    // again.
    out.insert(out.end(), out_buf.begin(), out_buf.begin() + (out_buf.size() - avail_out));
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream make it damaged.
      if (avail_in != 0 || offset != size) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offset >= size)
      return std::nullopt;  // truncated
  }
}

// An absent path and a damaged stream give the same answer, so resolve_asset_request goes on to
// its next candidate in both cases.
std::optional<std::vector<uint8_t>> EmbeddedAssetStore::lookup(std::string_view path) const {
  const PackedBytes* packed = files.find(path);
  if (packed == nullptr) return std::nullopt;
  return brotli_unpack(packed->data, packed->size);
}

// The keys and data pointers refer to the store's data, which must outlive the returned list.
std::vector<std::pair<std::string_view, PackedBytes>> EmbeddedAssetStore::list_files() const {
  std::vector<std::pair<std::string_view, PackedBytes>> out;
  out.reserve(files.slots.size());
  for (const auto& slot : files.slots) out.emplace_back(slot.key, slot.value);
  return out;
}

std::vector<ScriptHash> EmbeddedAssetStore::script_hashes_for(std::string_view page_path) const {
  std::vector<ScriptHash> out(script_hashes.begin(), script_hashes.end());
  if (const auto* own = page_script_hashes.find(page_path))
    out.insert(out.end(), own->begin(), own->end());
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t decoded;
    const size_t n = base::decode_utf8(bytes, i, &decoded);
    // Decoding resumes one byte after a fault, so the loop always advances and valid text behind a
    // bad byte survives. A replacement takes three bytes, so the output can outgrow the reserved
    // size.
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Bytes are gathered first and checked as UTF-8 at the end, because one character may span several
// escapes, as in "%C3%A9". Decoding happens once: "%2541" becomes "%41", not "A".
std::string percent_decode_utf8(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%". "%41" gives 4 * 16 + 1 = 65, "A", while "%4" and "%zz"
    // stay as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  return sanitize_utf8(raw);
}

// Recognised content outweighs the extension: JPEG bytes under "a.png" go out as image/jpeg.
std::string content_type_for(std::string_view name, std::span<const uint8_t> content) {
  std::string_view ext = extension_of(name);
  if (base::lower_ascii(ext) == "svg") return type_for_extension(ext);
  std::string sniffed = sniff(content);
  if (!sniffed.empty()) return sniffed;
  return type_for_extension(ext);
}

std::optional<AssetResponse> resolve_asset_request(const EmbeddedAssetStore& store,
                                                   std::string_view request_path) {
  std::string_view path = request_path;
  // One trailing slash is dropped before decoding, so "/" becomes the entry page and "/about/" is
  // treated as "/about".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_utf8(path);
  std::string name;
  if (decoded.empty()) {
    name = "index.html";
  } else {
    name = decoded.front() == '/' ? decoded.substr(1) : decoded;
  }
  // "/about" is tried as "/about", "/about.html", "/about/index.html" and at last "/index.html".
  // An exact file therefore wins over a page of the same name.
  const std::string tries[] = {name, name + ".html", name + "/index.html", "index.html"};
  for (const std::string& attempt : tries) {
    std::string key = store_key(attempt);
    auto bytes = store.lookup(key);
    if (!bytes) continue;
    AssetResponse response;
    if (key.ends_with(".html")) {
      // The cleaned text is a separate string, so the buffer it was made from can be overwritten.
      std::string text = sanitize_utf8(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      bytes->assign(text.begin(), text.end());
    }
    // The requested name supplies the extension, not the key that matched. An entry page answering
    // for "missing.js" is typed as HTML because its opening tag is recognised first.
    response.content_type = content_type_for(name, *bytes);
    response.body = std::move(*bytes);
    response.key = std::move(key);
    return response;
  }
  return std::nullopt;
}

}  // namespace varnoke::manifest
