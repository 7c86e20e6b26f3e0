/*
 * Packs a small made-up web UI in memory and checks what the embedded store gives back: raw bytes,
 * answers to request paths, and script hashes. The fixture packs the files anew for each of its
 * tests and hands them out through one store, which lookup and resolve_asset_request both read.
 * The damage test builds its own store, because it spoils the packed bytes in place. The last two
 * tests take the building blocks alone: the perfect hash table behind path lookup and the percent
 * decoding of request paths.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "manifest/asset_pack.h"
#include "manifest/asset_store.h"

namespace varnoke::manifest {
namespace {

std::vector<uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}
std::string text(const std::vector<uint8_t>& b) {
  return {b.begin(), b.end()};
}

const std::string kEntry =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\" /></head>"
    "<body><div id=\"root\"></div></body></html>\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x07');

// A small built UI: entry page, scripts, styles, the logo under two names,
// and files for the fallbacks and content types.
std::vector<PackInput> ui_files() {
  return {
      {"/index.html", bytes(kEntry)},
      {"/assets/index-Xl8zrrW8.js", bytes("console.log('app');\n")},
      {"/assets/vendor-a1.js", bytes("abc")},
      {"/assets/index-B7.css", bytes("body{color:red}")},
      {"/assets/logo-Ci.png", bytes(kPng)},
      {"/logo.png", bytes(kPng)},
      {"/icons/mark.svg", bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")},
      {"/assets/font.woff2", bytes("wOF2\x00\x01rest")},
      {"/data.json", bytes("{\"a\":1}")},
      {"/guide.html", bytes("<!doctype html><p>guide</p>")},
      {"/docs/index.html", bytes("<!doctype html><p>docs</p>")},
      {"/broken.html", bytes("<!doctype html><p>caf\xe9</p>")},
  };
}

class AssetStoreTest : public ::testing::Test {
 protected:
  static PackedSet pack() {
    auto set = pack_files(ui_files(), 5, 22);
    EXPECT_TRUE(set.ok()) << set.error();
    return std::move(*set);
  }
  // Members are built in declaration order, so the owner must stay above the reference taken from
  // it. The set is moved in, and the store is then read through this owner for the whole test.
  OwnedAssetStore owned{pack()};
  const EmbeddedAssetStore& store = owned.store();
};

TEST_F(AssetStoreTest, EveryFileUnpacksToItsBytesAndIdenticalFilesShareOneBlob) {
  auto files = ui_files();
  for (const auto& f : files) {
    auto got = store.lookup(f.path);
    ASSERT_TRUE(got) << f.path;
    EXPECT_EQ(*got, f.bytes) << f.path;
    const PackedBytes* packed = store.files.find(f.path);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->unpacked_size, f.bytes.size());
  }
  EXPECT_EQ(store.files.find("/logo.png")->data, store.files.find("/assets/logo-Ci.png")->data);
  // Blobs are told apart by address, not content. Of the 12 files only the two logos have the same
  // bytes, so 11 distinct addresses are left while the list still holds 12 paths.
  std::set<const uint8_t*> distinct;
  for (const auto& [path, packed] : store.list_files()) distinct.insert(packed.data);
  EXPECT_EQ(distinct.size(), files.size() - 1);
  EXPECT_EQ(store.list_files().size(), files.size());
}

TEST_F(AssetStoreTest, RequestsResolveToTheirFileOrTheEntryPage) {
  struct Case {
    std::string request, key, type;
  };
  // A path with no file of its own is tried as a page: "/guide" finds "/guide.html" and "/docs/"
  // finds "/docs/index.html". What matches nothing, "/assets" among them, gets the entry page, and
  // so does "/INDEX.HTML", since keys are case-sensitive. Before the lookup "%2D" becomes "-",
  // backslashes become slashes, a missing first slash is added, and repeated or trailing slashes
  // go.
  const std::vector<Case> cases = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {"/%FF%FE%C0%AF", "/index.html", "text/html"},
      {"/assets/index-Xl8zrrW8.js", "/assets/index-Xl8zrrW8.js", "text/javascript"},
      {"/assets/index%2DXl8zrrW8.js", "/assets/index-Xl8zrrW8.js", "text/javascript"},
      {"/assets\\index-Xl8zrrW8.js", "/assets/index-Xl8zrrW8.js", "text/javascript"},
      {"assets\\index-Xl8zrrW8.js", "/assets/index-Xl8zrrW8.js", "text/javascript"},
      {"//assets///index-Xl8zrrW8.js/", "/assets/index-Xl8zrrW8.js", "text/javascript"},
      {"/assets/index-B7.css", "/assets/index-B7.css", "text/css"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/assets/logo-Ci.png", "/assets/logo-Ci.png", "image/png"},
      {"/icons/mark.svg", "/icons/mark.svg", "image/svg+xml"},
      {"/assets/font.woff2", "/assets/font.woff2", "font/woff2"},
      {"/data.json", "/data.json", "application/json"},
      {"/guide", "/guide.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = resolve_asset_request(store, c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->key, c.key) << c.request;
    EXPECT_EQ(r->content_type, c.type) << c.request;
  }
  EXPECT_EQ(text(resolve_asset_request(store, "/nope")->body), kEntry);
}

TEST_F(AssetStoreTest, PagesThatAreNotUtf8AreServedWithReplacementCharacters) {
  // The byte 0xE9 opens a three-byte UTF-8 sequence, but "<" follows, so that one byte becomes
  // U+FFFD (EF BF BD). The first test reads the same file through lookup and gets 0xE9 back, so
  // the replacement belongs to resolving a request and not to the stored bytes.
  auto r = resolve_asset_request(store, "/broken.html");
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->body), "<!doctype html><p>caf\xEF\xBF\xBD</p>");
}

TEST_F(AssetStoreTest, ScriptHashesCoverEveryScriptInPathOrder) {
  auto hashes = store.script_hashes_for("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, HashKind::Script);
    // A SHA-256 digest has 32 bytes, which is 44 characters in base64. With the 7 of "sha256-" and
    // the two single quotes that makes 53.
    EXPECT_EQ(h.text.size(), 53u);
  }
  // SHA-256("abc"), the standard test vector, for /assets/vendor-a1.js.
  EXPECT_EQ(hashes[1].text, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_TRUE(store.page_script_hashes.slots.empty());
}

TEST(AssetStoreDamage, ADamagedOrTruncatedStreamGivesNothingAndTheEntryPageIsServed) {
  for (bool truncate : {false, true}) {
    auto set = pack_files(ui_files(), 5, 22);
    ASSERT_TRUE(set);
    OwnedAssetStore owned(std::move(*set));
    const PackedBytes* packed = owned.store().files.find("/assets/index-Xl8zrrW8.js");
    ASSERT_NE(packed, nullptr);
    // The blob is found by the address the table holds. Changing its bytes in place keeps that
    // address and the size, so the table still leads to the spoiled stream.
    for (auto& blob : owned.blobs()) {
      if (blob.data() != packed->data) continue;
      if (truncate) {
        // Keep the size (the table refers to it); cut the stream short.
        auto shorter = brotli_unpack(blob.data(), blob.size() / 2);
        EXPECT_FALSE(shorter);
      } else {
        for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(blob[i] ^ 0x5a);
      }
    }
    // The truncated pass only unpacked a shortened view and left the store whole, so the lookup
    // below would succeed there.
    if (truncate) continue;
    EXPECT_FALSE(owned.store().lookup("/assets/index-Xl8zrrW8.js"));
    auto r = resolve_asset_request(owned.store(), "/assets/index-Xl8zrrW8.js");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "/index.html");
  }
  EXPECT_FALSE(brotli_unpack(nullptr, 0));
}

TEST(PerfectHash, EveryKeyGetsASlotOfItsOwnAndLookalikesMiss) {
  std::vector<std::string> keys;
  for (int i = 0; i < 600; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  auto layout = layout_perfect_hash(keys);
  ASSERT_TRUE(layout) << layout.error();
  std::vector<PerfectHashSlot<int>> slots;
  // slot_key gives, for each slot in order, the index of the key that belongs there. Storing that
  // index as the value makes a lookup that lands in another key's slot show up as a wrong number.
  for (size_t k : layout->slot_key) slots.push_back({keys[k], static_cast<int>(k)});
  PerfectHashTable<int> table{layout->hash_key, layout->displacements, slots};
  for (size_t i = 0; i < keys.size(); ++i) {
    const int* v = table.find(keys[i]);
    ASSERT_NE(v, nullptr) << keys[i];
    EXPECT_EQ(*v, static_cast<int>(i));
  }
  // The hash can send an unknown string to an occupied slot, so find has to compare the key
  // itself. Here "/assets/chunk-0.js" turns into "/assets/chunk-0.jx".
  std::string lookalike = keys[0];
  lookalike.back() = 'x';  // same length, other bytes
  EXPECT_EQ(table.find(lookalike), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_EQ(PerfectHashTable<int>{}.find("/index.html"), nullptr);
}

TEST(PercentDecoding, DecodesUtf8AndReplacesWhatIsNot) {
  // Escapes are turned into bytes first and the result is then read as UTF-8, which is why three
  // escapes can make one character. Each byte that fits no valid sequence gives its own U+FFFD:
  // two for C0 AF, three for ED A0 80. An escape that is cut short or not hexadecimal stays as
  // written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a%41b", "/aAb"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/" is not UTF-8
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_utf8(in), out) << in;
}

}  // namespace
}  // namespace varnoke::manifest
