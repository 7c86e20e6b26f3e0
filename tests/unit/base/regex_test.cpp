// The regular-expression set-up shared by the configuration rules, and the
// UTF-8 helpers behind it.
#include "base/regex.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace varnoke::base {
namespace {

TEST(Regex, LineFeedIsTheOnlyLineEnd) {
  // "$" stops before "\n" only, so a carriage return stays part of the line.
  auto m = Regex::fixed("(?m)^a(.*)$").find("a1\r\nb");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("a1\r\nb", 1), "1\r");
  EXPECT_FALSE(Regex::fixed("(?m)^b$").is_match("a\rb\r\n"));
  // Unicode classes: \s takes a no-break space, \p{N} other numerals.
  EXPECT_TRUE(Regex::fixed("\\A\\s\\z").is_match("\xC2\xA0"));
  EXPECT_TRUE(Regex::fixed("\\A\\p{N}+\\z").is_match("2022\xD9\xA3"));
}

TEST(Regex, ReplacementsAndEscaping) {
  auto literal =
      Regex::fixed("(?m)^(Root) .*$")
          .replace("Root x\nRoot y", "Root \"$1\\\"", Regex::Replacement::Literal, false);
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(*literal, "Root \"$1\\\"\nRoot y");
  auto groups = Regex::fixed("(?m)^#(\\w+)")
                    .replace("#a\n#b\n", "${1}!", Regex::Replacement::GroupReferences, true);
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(*groups, "a!\nb!\n");
  const std::string odd = "a.b*c(d)[e]$^|?+{}\\/ é";
  EXPECT_TRUE(Regex::fixed("\\A" + escape_regex(odd) + "\\z").is_match(odd));
  EXPECT_FALSE(Regex::fixed(escape_regex("a.b")).is_match("axb"));
  EXPECT_FALSE(Regex::compile("(").ok());
  // Empty matches move on by whole characters.
  EXPECT_EQ(Regex::fixed("x*").find_all("é").size(), 2u);
}

TEST(Utf8, ValidityLossyTextAndTrimming) {
  EXPECT_TRUE(is_valid_utf8("Tiếng Việt 日本"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated sequence is one replacement character, then the next byte.
  EXPECT_EQ(utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0x y\r\n\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim_white_space("  "), "");
}

}  // namespace
}  // namespace varnoke::base
