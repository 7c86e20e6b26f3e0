// The small text forms shared by every feature: SQL names, ASCII case and
// slashes; and the one lister of installed version folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/sql_names.h"
#include "base/text.h"
#include "base/version_folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::base {
namespace {

TEST(TextHelpers, Table) {
  struct Case {
    std::string (*form)(std::string_view);
    std::string in, out;
  } cases[] = {
      {mysql_identifier, "shop", "`shop`"},
      {mysql_identifier, "a`b``c", "`a``b````c`"},
      {mysql_identifier, "", "``"},
      {mysql_identifier, "x\"y'z", "`x\"y'z`"},  // only the backtick is special
      {postgres_identifier, "we\"ird", "\"we\"\"ird\""},
      {postgres_identifier, "a`b'c", "\"a`b'c\""},
      {postgres_literal, "O'Brien", "'O''Brien'"},
      {postgres_literal, "a\\b\"c", "'a\\b\"c'"},
      {lower_ascii, "PHP8.2_Apache.DLL", "php8.2_apache.dll"},
      {lower_ascii, "\xC3\x84\xC3\x96Z", "\xC3\x84\xC3\x96z"},  // only ASCII letters change
      {lower_ascii, std::string("A\0\xFF", 3), std::string("a\0\xFF", 3)},
      {forward_slashes, "C:\\php\\8.2\\ext", "C:/php/8.2/ext"},
      {forward_slashes, "//?/a\\b", "//?/a/b"},  // unlike slashed(), no prefix goes
  };
  for (const auto& c : cases) EXPECT_EQ(c.form(c.in), c.out) << c.in;
}

TEST(TextHelpers, ShortenedKeepsAPrefixOfWholeCharacters) {
  const std::string long_text(1 << 20, 'B');
  EXPECT_EQ(shortened(long_text), std::string(kShownValueChars, 'B') + "…");
  EXPECT_EQ(shortened(std::string(kShownValueChars, 'B')), std::string(kShownValueChars, 'B'));
  EXPECT_EQ(shortened("10.11.6"), "10.11.6");
  EXPECT_EQ(shortened(""), "");
  // Characters, not bytes, are counted, and none is cut in two.
  EXPECT_EQ(shortened("ééééé", 3), "ééé…");
  EXPECT_EQ(shortened("a😀b", 2), "a😀…");
  // Bytes that are not UTF-8 show as U+FFFD.
  EXPECT_EQ(shortened("a\xFF\xFE"
                      "b",
                      3),
            "a\uFFFD\uFFFD…");
}

TEST(VersionFolders, RulesPickTheNamesEachListerWants) {
  test::TempDir dir;
  for (const char* name : {"8.2", "10.1", ".partial", "b\xFFz"}) fs::create_directory(dir / name);
  test::write_file(dir / "8.9", "a file is no version");
  fs::create_directory_symlink(dir / "8.2", dir / "7.4");
  fs::create_directory_symlink(dir / "gone", dir / "9.9");  // dangling

  struct Case {
    const char* label;
    VersionFolderRules rules;
    std::vector<std::string> names;
  } cases[] = {
      {"server versions", {.non_utf8 = NonUtf8Name::Skip}, {".partial", "10.1", "7.4", "8.2"}},
      {"php versions",
       {.dot_names = false, .non_utf8 = NonUtf8Name::Replace},
       {"10.1", "7.4", "8.2", "b\xEF\xBF\xBDz"}},
      {"every folder", {}, {".partial", "10.1", "7.4", "8.2", "b\xFFz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_folders(dir.path(), c.rules), c.names) << c.label;

  auto unsorted = version_folders(dir.path(), {.sorted = false});
  std::sort(unsorted.begin(), unsorted.end());
  EXPECT_EQ(unsorted, cases[2].names);
  EXPECT_TRUE(version_folders(dir / "missing", {}).empty());
}

}  // namespace
}  // namespace varnoke::base
