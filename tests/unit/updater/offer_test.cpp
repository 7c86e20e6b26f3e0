/*
 * Covers the steps of an update that need neither network nor files: ordering versions, rewriting
 * dates, reading the service's answer, filling in endpoints, building the installer's arguments
 * and judging service addresses. read_offer has three outcomes, which the tests keep apart: an
 * error for a malformed or unusable document, an empty value when the offered version is not
 * newer, and a filled offer otherwise. The tests share no state, and the running version is passed
 * in by each of them.
 */
#include "updater/offer.h"

#include <gtest/gtest.h>

#include "manifest/service_address.h"
#include "updater/updater.h"

namespace varnoke::updater {
namespace {

// For well-formed versions only; malformed ones are tested on parse_semantic_version directly,
// where the failure can be seen.
manifest::SemanticVersion v(const char* text) {
  return manifest::parse_semantic_version(text).value();
}

TEST(SemanticVersionOrder, FollowsPrecedenceWithTheBuildAsLastTieBreak) {
  // Each is lower than the next.
  const char* ascending[] = {"0.2.4",        "0.2.5-alpha",   "0.2.5-alpha.1", "0.2.5-alpha.beta",
                             "0.2.5-beta.2", "0.2.5-beta.11", "0.2.5-rc.1",    "0.2.5",
                             "0.2.5+2",      "0.2.5+10",      "0.2.5+a",       "0.2.6",
                             "0.3.0-rc.1",   "0.10.0",        "1.0.0"};
  // Compares neighbours in both directions. Numeric parts go by value, so beta.2 comes before
  // beta.11 and build 2 before build 10, while a numeric part ranks below one with letters. A
  // version with a build ranks above the same version without one.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  EXPECT_EQ(v("1.0.0-rc.1+b").text(), "1.0.0-rc.1+b");
  // Among these are a missing patch number, leading zeros, and empty or illegal identifiers. The
  // parser also refuses a leading "v"; read_offer accepts one, as its first case below shows.
  for (const char* bad : {"0.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                          "1.2.3+a_b", "v1.2.3", "1.2.3.4", ""}) {
    EXPECT_FALSE(manifest::parse_semantic_version(bad)) << bad;
  }
}

TEST(Rfc3339, ParsesAndWritesAgain) {
  EXPECT_EQ(canonical_rfc3339("2026-02-28T10:00:00Z"), "2026-02-28T10:00:00Z");
  // A lower-case "t" is accepted and written as "T", trailing zeros of the fraction are dropped,
  // and a zero offset becomes "Z".
  EXPECT_EQ(canonical_rfc3339("2026-02-28t10:00:00.500+00:00"), "2026-02-28T10:00:00.5Z");
  // The leap day and second 60 are both accepted, and an offset other than zero is kept, not
  // converted to UTC.
  EXPECT_EQ(canonical_rfc3339("2024-02-29T23:59:60-07:30"), "2024-02-29T23:59:60-07:30");
  // 2026 is not a leap year, so its 29 February is refused. The later entries lack an offset, a
  // time or the offset's colon, or end in a stray blank.
  for (const char* bad :
       {"yesterday", "2026-02-29T10:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
        "2026-01-01T10:00:00", "2026-01-01", "2026-01-01T10:00:00+0700", "2026-01-01T10:00:00Z "}) {
    EXPECT_FALSE(canonical_rfc3339(bad)) << bad;
  }
}

TEST(UpdateOffer, ReadsTheServicesAnswers) {
  const auto running = v("0.2.5");
  // In order of preference: when a document has entries for both keys, the first key's entry is
  // taken.
  const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};
  const Json here = {{"url", "https://u.test/new.run"}, {"signature", "SIG"}};
  const Json other = {{"url", "https://u.test/other.run"}, {"signature", "OTHER"}};

  // Offered: version as found, url and signature chosen.
  struct Offered {
    Json doc;
    std::string version, url;
  };
  // In turn: a "v" before the version is removed; the more specific platform entry wins over the
  // general one; url and signature may stand at the top level; "name" can stand in for "version",
  // and null platforms count as absent. In the last case the build alone makes 0.2.5+2 newer than
  // the running 0.2.5.
  const Offered offered[] = {
      {{{"version", "v0.3.0"}, {"platforms", {{"linux-x86_64", here}}}},
       "0.3.0",
       "https://u.test/new.run"},
      {{{"version", "0.3.0"}, {"platforms", {{"linux-x86_64", other}, {"linux-x86_64-deb", here}}}},
       "0.3.0",
       "https://u.test/new.run"},
      {{{"version", "0.3.0-rc.1"}, {"url", "https://u.test/top.run"}, {"signature", "S"}},
       "0.3.0-rc.1",
       "https://u.test/top.run"},
      {{{"name", "vv0.2.5+2"},
        {"url", "https://u.test/top.run"},
        {"signature", "S"},
        {"platforms", nullptr}},
       "0.2.5+2",
       "https://u.test/top.run"},
  };
  for (const auto& o : offered) {
    auto found = read_offer(o.doc, running, keys);
    ASSERT_TRUE(found) << o.doc.dump() << ": " << found.error();
    // The outer result says whether the document could be read, the inner one whether it holds an
    // update; both are asserted before the offer is dereferenced.
    ASSERT_TRUE(found->has_value()) << o.doc.dump();
    EXPECT_EQ((*found)->version, o.version);
    EXPECT_EQ((*found)->current_version, "0.2.5");
    EXPECT_EQ((*found)->download_url, o.url);
    EXPECT_EQ((*found)->raw, o.doc);
  }

  // Not newer: no update.
  for (const char* version : {"0.2.5", "0.2.4", "0.2.5-rc.9"}) {
    auto none = read_offer({{"version", version}, {"url", "https://u.test/x"}, {"signature", "S"}},
                           running, keys);
    ASSERT_TRUE(none) << version << ": " << none.error();
    EXPECT_FALSE(none->has_value()) << version;
  }

  // Malformed, whatever the version; or no package for this platform.
  const Json refused[] = {
      {{"version", "0.3.0"}, {"url", "https://u.test/x"}},
      {{"version", "0.1.0"}, {"url", "https://u.test/x"}},
      {{"version", "0.3"}, {"url", "https://u.test/x"}, {"signature", "S"}},
      {{"version", "0.1.0"},
       {"pub_date", "yesterday"},
       {"url", "https://u.test/x"},
       {"signature", "S"}},
      {{"version", "0.3.0"}, {"name", "0.3.0"}, {"url", "https://u.test/x"}, {"signature", "S"}},
      {{"version", 3}, {"url", "https://u.test/x"}, {"signature", "S"}},
      {{"version", "0.3.0"}, {"url", "not a url"}, {"signature", "S"}},
      {{"version", "0.3.0"}, {"notes", 5}, {"url", "https://u.test/x"}, {"signature", "S"}},
      {{"version", "0.3.0"}, {"platforms", {{"windows-x86_64", here}}}},
      {{"version", "0.1.0"},
       {"platforms", {{"linux-x86_64", here}, {"darwin-aarch64", {{"url", "x"}}}}}},
      {{"version", "0.3.0"}, {"platforms", "linux"}},
      Json::array(),
  };
  for (const Json& doc : refused) {
    auto read = read_offer(doc, running, keys);
    EXPECT_FALSE(read) << doc.dump();
  }
}

TEST(UpdateOffer, KeepsNotesAndWritesTheDateAgain) {
  Json doc = {{"version", "0.3.0"},
              {"notes", "Fixes\nand more"},
              {"pub_date", "2026-05-01T08:00:00.000+00:00"},
              {"url", "https://u.test/x"},
              {"signature", "S"}};
  auto found = read_offer(doc, v("0.2.5"), platform_keys());
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->notes, "Fixes\nand more");
  EXPECT_EQ((*found)->date, "2026-05-01T08:00:00Z");
  doc.erase("notes");
  // A null date has to read like a missing one, just as the erased notes do.
  doc["pub_date"] = nullptr;
  found = read_offer(doc, v("0.2.5"), platform_keys());
  ASSERT_TRUE(found && found->has_value());
  EXPECT_FALSE((*found)->notes);
  EXPECT_FALSE((*found)->date);
  EXPECT_EQ(platform_keys(), std::vector<std::string>{"linux-x86_64"});
}

TEST(UpdateCheck, FillsTheEndpointsPlaceholders) {
  EXPECT_EQ(prepare_endpoint("https://u.test/api/check-update", "0.2.5"),
            "https://u.test/api/check-update");
  // Placeholders are recognised with their braces percent-encoded as well, %7B%7B being "{{".
  // Values are encoded on insertion: the "+" of 1.0.0+build becomes %2B, because a bare "+" in a
  // query is often read as a blank.
  EXPECT_EQ(
      prepare_endpoint(
          "https://u.test/%7B%7Btarget%7D%7D/{{arch}}?v={{current_version}}&b={{bundle_type}}",
          "1.0.0+build"),
      "https://u.test/linux/x86_64?v=1.0.0%2Bbuild&b=unknown");
}

TEST(UpdateInstaller, ArgumentsAreOneEachAndPassOurOwnOn) {
  // --args is present even with nothing to pass on, and it comes last, so whatever follows it
  // belongs to the passed-on arguments.
  EXPECT_EQ(installer_arguments("passive", "/opt/varnoke", {}),
            (std::vector<std::string>{"--passive", "--restart", "--update", "--install-dir",
                                      "/opt/varnoke", "--args"}));
  // Blanks, an empty argument and shell syntax each stay one unchanged element; nothing is quoted,
  // split or dropped.
  EXPECT_EQ(installer_arguments("quiet", "/a b", {"--root=/a b", "", "$(x)"}),
            (std::vector<std::string>{"--quiet", "--restart", "--update", "--install-dir", "/a b",
                                      "--args", "--root=/a b", "", "$(x)"}));
}

TEST(UpdateAddress, HttpsOrLoopback) {
  for (const char* ok :
       {"https://update.varnoke.app", "https://h.test:8443/x", "http://127.0.0.1:17010",
        "http://localhost/api", "http://[::1]:80", "http://127.1.2.3"}) {
    EXPECT_TRUE(manifest::check_service_address(ok)) << ok;
  }
  for (const char* bad :
       {"http://example.com", "http://127.0.0.1.evil.test/", "ftp://127.0.0.1/",
        "http://10.0.0.1:80", "file:///etc/passwd", "http://user@127.0.0.1:1@evil.test/",
        "https://", "127.0.0.1", "http://256.0.0.1/", "http://127.999.999.999/",
        "http://127.0.0.1.:80/"}) {
    EXPECT_FALSE(manifest::check_service_address(bad)) << bad;
  }
}

}  // namespace
}  // namespace varnoke::updater
