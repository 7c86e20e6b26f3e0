// The php.ini line rules: reading and writing settings, listing and switching
// extension lines.
#include "php/php_ini.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnoke::php::php_ini {
namespace {

// A php.ini text, the key to read and the expected result. A value of nullopt means the key has no
// setting line, which differs from an empty value. The flag active is false when the value came
// from a commented line.
struct ReadCase {
  const char* what;
  std::string text;
  const char* key;
  std::optional<std::string> value;
  bool active = false;
};

TEST(PhpIniSettings, ReadsTheLastActiveLineElseTheFirstCommentedOne) {
  // An active line beats a commented one wherever it stands: with 64M commented, 256M and 512M
  // active and 1G commented, the answer is 512M. Only when no line is active does the first
  // commented one count, so 1G wins over 2G. The empty time zone is found with the value "", and
  // the web address below it does not count, because other text stands before the key.
  const std::vector<ReadCase> cases = {
      {"comment after the value", "memory_limit = 128M ; note\n", "memory_limit", "128M", true},
      {"quoted value", "date.timezone = \"Europe/London\"\n", "date.timezone", "Europe/London",
       true},
      {"single quotes inside double quotes", "a = \"'x'\"\n", "a", "x", true},
      {"stock empty time zone, comment below is no value",
       "[Date]\n;date.timezone =\n\n; http://php.net/date.timezone\n", "date.timezone", "", false},
      {"the last active line wins, as in PHP",
       ";memory_limit = 64M\nmemory_limit = 256M\nmemory_limit = 512M\n;memory_limit = 1G\n",
       "memory_limit", "512M", true},
      {"first commented line when none is active", "; memory_limit=1G\n;memory_limit = 2G\n",
       "memory_limit", "1G", false},
      {"carriage return belongs to the line", "memory_limit = 64M\r\nx=1\r\n", "memory_limit",
       "64M", true},
      {"indented with tabs", "\t display_errors\t=\tOff\n", "display_errors", "Off", true},
      {"longer key is another key", "display_errors_x = On\n", "display_errors", std::nullopt},
      {"two semicolons are no setting line", ";;memory_limit = 1M\n", "memory_limit", std::nullopt},
      {"dot in the key is literal", "dateXtimezone = UTC\n", "date.timezone", std::nullopt},
      {"white space never spans lines", "memory_limit\n= 1M\n", "memory_limit", std::nullopt},
      {"absent key", "[PHP]\n", "memory_limit", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = read_setting(c.text, c.key);
    // The result has two layers: the outer one says whether the search worked, the inner one
    // whether the key was there. A missing key is therefore a success without a value.
    ASSERT_TRUE(found.ok()) << c.what;
    ASSERT_EQ(found->has_value(), c.value.has_value()) << c.what;
    if (!c.value) continue;
    EXPECT_EQ((*found)->value, *c.value) << c.what;
    EXPECT_EQ((*found)->active, c.active) << c.what;
  }
}

// The writes are applied in the order given, which shows when several new keys land in the same
// place.
struct WriteCase {
  const char* what;
  std::string before;
  std::vector<std::pair<std::string, std::string>> writes;
  std::string after;
};

TEST(PhpIniSettings, WritesReplaceTheLastSettingLineOrAddUnderPhpSection) {
  // The last setting line is replaced whole, commented or not, so its indentation, trailing
  // comment and carriage return go with it. A key with no line goes directly below [PHP], which is
  // why b, written after a, ends up above it. Without that section the line is appended, after a
  // line feed if the text lacks one. "$1" and the backslash in a value are written as they are,
  // not expanded as a replacement pattern.
  const std::vector<WriteCase> cases = {
      {"commented line becomes active",
       "a=1\n  ;memory_limit = 128M\nb=2\n",
       {{"memory_limit", "256M"}},
       "a=1\nmemory_limit = \"256M\"\nb=2\n"},
      {"the last setting line is replaced",
       "memory_limit = 1M\n;memory_limit = 2M ; why\n",
       {{"memory_limit", "3M"}},
       "memory_limit = 1M\nmemory_limit = \"3M\"\n"},
      {"new keys go under [PHP], the later one on top",
       "[PHP]\nengine = On\n",
       {{"a", "1"}, {"b", "2"}},
       "[PHP]\nb = \"2\"\na = \"1\"\nengine = On\n"},
      {"every [PHP] gets the line",
       "[PHP]\nx\n[PHP]",
       {{"k", "v"}},
       "[PHP]\nk = \"v\"\nx\n[PHP]\nk = \"v\""},
      {"no section, no final line feed", "x = 1", {{"k", "v"}}, "x = 1\nk = \"v\"\n"},
      {"empty file", "", {{"k", "v"}}, "k = \"v\"\n"},
      {"empty value", "k = 5\n", {{"k", ""}}, "k = \"\"\n"},
      {"Windows line ends elsewhere are kept",
       "a = 1\r\nmemory_limit = 1M\r\nb = 2\r\n",
       {{"memory_limit", "2M"}},
       "a = 1\r\nmemory_limit = \"2M\"\nb = 2\r\n"},
      {"blank and bare ; lines above stay",
       "\n;\n;memory_limit = 1M\n",
       {{"memory_limit", "2M"}},
       "\n;\nmemory_limit = \"2M\"\n"},
      {"value written unchanged", "k=1\n", {{"k", "a$1\\b"}}, "k = \"a$1\\b\"\n"},
  };
  for (const auto& c : cases) {
    // write_settings edits its argument in place, so each case works on a copy.
    std::string text = c.before;
    ASSERT_TRUE(write_settings(text, c.writes).ok()) << c.what;
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(PhpIniSettings, AWrittenValueReadsBackWhateverLinesCameBefore) {
  // An active line above a commented one (as a provisioned extension_dir has
  // it), and two active lines.
  for (std::string text : {"k = 1\n;k = 2\n", "k = 1\nk = 2\n"}) {
    // Replacing the last line is what lets the value read back. read_setting returns the last
    // active line, so with "k = 1" and "k = 2" a write to the first line would still read as 2.
    ASSERT_EQ(*write_settings(text, {{"k", "3"}}), std::vector{SettingWrite::Replaced});
    EXPECT_EQ(text, "k = 1\nk = \"3\"\n");
    EXPECT_EQ((*read_setting(text, "k"))->value, "3");
  }
}

TEST(PhpIniExtensions, NamesOfFilesAndValues) {
  // Only the last path component counts, with a trailing slash or "/." ignored, and only its last
  // suffix is dropped: "a.b.so" gives "a.b". A leading dot starts no suffix, so ".so" stays whole.
  // An empty path and ".." have no stem.
  const std::vector<std::pair<std::string, std::optional<std::string>>> stems = {
      {"php_curl.dll", "php_curl"},
      {"curl.so", "curl"},
      {"/path/to/extension/mysqli.so", "mysqli"},
      {"curl", "curl"},
      {".so", ".so"},
      {"a.b.so", "a.b"},
      {"dir/", "dir"},
      {"a/.", "a"},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& [path, stem] : stems) EXPECT_EQ(file_stem(path), stem) << path;
  // The name is the file stem without a lower-case "php_" in front. "PHP_curl" therefore keeps its
  // prefix, and a path without a stem comes back unchanged.
  EXPECT_EQ(extension_name("php_xdebug-3.3.2-8.3-vs16-x86_64.dll"), "xdebug-3.3.2-8.3-vs16-x86_64");
  EXPECT_EQ(extension_name("PHP_curl"), "PHP_curl");
  EXPECT_EQ(extension_name("a/.."), "a/..");
}

TEST(PhpIniExtensions, LinesNameEachExtensionOnceWithTheStateOfItsFirstLine) {
  const std::string text =
      ";   extension=modulename\n"
      ";   extension=/path/to/extension/mysqli.so\n"
      "extension=mysqli\n"
      "  ; Extension = \"php_Curl.so\"  ; comment\n"
      "extension=curl\n"
      ";extension=oci8_12c  ; Use with Oracle\n"
      "ZEND_EXTENSION='opcache'\n"
      ";;extension=twice\n"
      "extension=bz2\n"
      "extension=\n"
      "extension=sockets\n";
  // The first mention of an extension decides its state: mysqli is off because its commented line
  // stands above the active one. "php_Curl.so" and "curl" are one extension, listed in the
  // spelling seen first. The names passed as second argument are left out in any letter case, so
  // sockets is missing. The modulename placeholder, the line with two semicolons and the empty
  // value give nothing.
  auto found = scan_extension_lines(text, {"SOCKETS"});
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : found) got.emplace_back(e.name, e.enabled);
  const std::vector<std::pair<std::string, bool>> want = {
      {"mysqli", false}, {"Curl", false}, {"oci8_12c", false}, {"opcache", true}, {"bz2", true}};
  EXPECT_EQ(got, want);
}

TEST(PhpIniExtensions, ActiveLinesLoadFilesByNameOrStem) {
  const std::string text =
      ";extension=gd\n"
      "extension = \"php_curl.so\" ; quoted\n"
      "zend_extension=opcache.so\n"
      "Extension=intl\n"
      "extension=pdo\n";
  // The file is asked for by extension name and by file stem, and a line naming either one counts.
  // The value "php_curl.so" matches through its stem once quotes and suffix are gone. The match is
  // whole, so "pd" does not find "pdo".
  EXPECT_TRUE(loads_extension_file(text, "curl", "php_curl"));
  EXPECT_TRUE(loads_extension_file(text, "opcache", "opcache"));
  EXPECT_TRUE(loads_extension_file(text, "pdo", "pdo"));
  EXPECT_FALSE(loads_extension_file(text, "gd", "gd"));      // commented
  EXPECT_FALSE(loads_extension_file(text, "intl", "intl"));  // keyword is case-sensitive here
  EXPECT_FALSE(loads_extension_file(text, "pd", "pd"));
}

// A text, the switch to make, and both the resulting text and the reported outcome: a line
// rewritten, a line added, or nothing changed.
struct ToggleCase {
  const char* what;
  std::string before;
  const char* name;
  bool enabled;
  std::string after;
  ExtensionToggle outcome;
};

TEST(PhpIniExtensions, SwitchingCommentsEveryLineAndActivatesTheFirst) {
  const std::string stock = "[PHP]\n;extension=bz2\n;extension=curl\n;extension=ftp\n";
  // Switching off comments each line that names the extension; switching on activates the first
  // and leaves the others commented, so the extension is not loaded twice. A rewritten line loses
  // its indentation, quotes, "php_" and ".so", but keeps the spelling of its keyword and its
  // trailing comment. If no line names the extension, switching on adds one, zend_extension for
  // opcache and xdebug, and switching off does nothing. The dot in "c.r" is literal, so the line
  // for "cur" is not touched.
  const std::vector<ToggleCase> cases = {
      {"on in a stock file", stock, "curl", true,
       "[PHP]\n;extension=bz2\nextension=curl\n;extension=ftp\n", ExtensionToggle::Rewritten},
      {"off cleans every line", "extension=curl\nx\n  ;  extension = \"php_curl.so\"\n", "curl",
       false, ";extension=curl\nx\n;extension=curl\n", ExtensionToggle::Rewritten},
      {"on again activates only the first", ";extension=curl\nx\n;extension=curl\n", "curl", true,
       "extension=curl\nx\n;extension=curl\n", ExtensionToggle::Rewritten},
      {"trailing comment stays", "extension=php_curl.so ; network\n", "curl", false,
       ";extension=curl ; network\n", ExtensionToggle::Rewritten},
      {"letter case ignored, keyword kept", "Zend_Extension=OPCACHE.SO\n", "opcache", false,
       ";Zend_Extension=opcache\n", ExtensionToggle::Rewritten},
      {"mysql leaves mysqli alone", ";extension=mysqli\n;extension=mysql\n", "mysql", true,
       ";extension=mysqli\nextension=mysql\n", ExtensionToggle::Rewritten},
      {"indentation goes, blank lines stay", "\n   extension=curl\n\n", "curl", false,
       "\n;extension=curl\n\n", ExtensionToggle::Rewritten},
      {"new opcache line under [PHP]", stock, "opcache", true,
       "[PHP]\nzend_extension=opcache\n;extension=bz2\n;extension=curl\n;extension=ftp\n",
       ExtensionToggle::Added},
      {"new xdebug line", "", "xdebug-3.3.2-8.3-vs16-x86_64", true,
       "zend_extension=xdebug-3.3.2-8.3-vs16-x86_64\n", ExtensionToggle::Added},
      {"new line after a missing final line feed", "a=1", "curl", true, "a=1\nextension=curl\n",
       ExtensionToggle::Added},
      {"off when never mentioned", stock, "gd", false, stock, ExtensionToggle::Unchanged},
      {"a name is a literal text", ";extension=cur\n", "c.r", true,
       ";extension=cur\nextension=c.r\n", ExtensionToggle::Added},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    auto outcome = toggle_extension(text, c.name, c.enabled);
    ASSERT_TRUE(outcome.ok()) << c.what;
    EXPECT_EQ(*outcome, c.outcome) << c.what;
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(PhpIniExtensions, AKeyTooLongToSearchIsAnErrorAndChangesNothing) {
  std::string text = "[PHP]\n";
  const std::string huge(200000, 'k');
  // The failure has to come back as an error result before the text is edited, so that a caller
  // can drop the change and keep the file as it was.
  EXPECT_FALSE(toggle_extension(text, huge, true).ok());
  EXPECT_EQ(text, "[PHP]\n");
}

}  // namespace
}  // namespace varnoke::php::php_ini
