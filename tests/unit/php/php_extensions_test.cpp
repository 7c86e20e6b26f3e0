// The PHP extension commands through the runner, on a version folder laid
// out from Debian's PHP (its development php.ini and extension libraries).
#include <gtest/gtest.h>

#include <map>

#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// A map keeps one entry per name, so a name listed twice would vanish here. The listing test
// compares its size with that of names() to catch this.
std::map<std::string, bool> states(const Json& list) {
  std::map<std::string, bool> out;
  for (const auto& e : list.at("extensions")) out[e.at("name")] = e.at("enabled");
  return out;
}

std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& e : list.at("extensions")) out.push_back(e.at("name"));
  return out;
}

// The four candidate folders in the order they are searched. The paths are joined as text and not
// normalised, so a version of ".." stays visible in them.
Json search_paths(const fs::path& version_dir) {
  return Json::array(
      {(version_dir / "ext").string(), (version_dir / "lib" / "php" / "extensions").string(),
       (version_dir / "lib" / "extensions").string(), (version_dir / "extensions").string()});
}

TEST(PhpExtensions, ListsTheProvisionedLibrariesAndThePhpIniNames) {
  TestInstall site;
  Invoker runner(site.options());
  const auto php = site.provision();
  const Json list = runner.value("get_php_extensions", {{"version", php.version}});
  EXPECT_EQ(list.at("actual_dir"), php.ext.string());
  EXPECT_EQ(list.at("search_paths"), search_paths(php.dir));

  const auto got = states(list);
  // Every library of the folder, under its file stem, off in the stock php.ini.
  size_t libraries = 0;
  for (const auto& entry : fs::directory_iterator(php.ext)) {
    const std::string name = entry.path().stem();
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_FALSE(got.at(name)) << name;
    ++libraries;
  }
  // Guards the loop above, which would pass without checking anything on an empty folder.
  EXPECT_GT(libraries, 10u);
  // Names only php.ini gives, once each, without the placeholder.
  for (const char* name : {"curl", "mysqli", "oci8_12c", "pdo_pgsql", "zip"}) {
    EXPECT_TRUE(got.count(name)) << name;
  }
  EXPECT_FALSE(got.count("modulename"));
  const auto sorted = names(list);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(sorted.size(), got.size());

  // What PHP for Windows has built in is always loaded: never listed, never switched.
  for (const char* name : {"pdo", "mysqlnd", "ctype", "tokenizer"}) {
    // The library file has to exist on disk first; otherwise its absence from the list would prove
    // nothing about built-in extensions.
    ASSERT_TRUE(fs::exists(php.dir / "builtin" / (std::string(name) + ".so"))) << name;
    EXPECT_FALSE(got.count(name)) << name;
  }
  const std::string ini = read_file(php.dir / "etc/php.ini");
  EXPECT_EQ(runner.error("toggle_php_extension",
                         {{"version", php.version}, {"extensionName", "pdo"}, {"enabled", false}}),
            "Extension pdo luôn được nạp sẵn, không thể bật/tắt");
  // The refusal must come before any write, so the file is compared byte for byte with its earlier
  // text.
  EXPECT_EQ(read_file(php.dir / "etc/php.ini"), ini);
}

TEST(PhpExtensions, ToggleRewritesOnlyTheExtensionsLineAndBack) {
  TestInstall site;
  Invoker runner(site.options());
  const auto php = site.provision();
  const std::string original = read_file(php.ini);
  auto toggle = [&](const char* name, bool enabled) {
    return runner.value("toggle_php_extension",
                        {{"version", php.version}, {"extensionName", name}, {"enabled", enabled}});
  };
  auto state = [&](const char* name) {
    // at() throws when the name is missing from the list, so an extension that dropped out is not
    // mistaken for one that is off.
    return states(runner.value("get_php_extensions", {{"version", php.version}})).at(name);
  };

  EXPECT_EQ(toggle("sockets", true), nullptr);
  std::string expected = original;
  // The searched text is 20 characters long: two line feeds, the semicolon, the 10 of "extension="
  // and the 7 of "sockets". Including both line feeds ties the match to a whole line, so a comment
  // that merely mentions the extension is left alone.
  expected.replace(expected.find("\n;extension=sockets\n"), 20, "\nextension=sockets\n");
  EXPECT_EQ(read_file(php.ini), expected);
  EXPECT_TRUE(state("sockets"));

  EXPECT_EQ(toggle("sockets", false), nullptr);
  // Switching off writes ";extension=sockets" with no indentation, which is just how the stock
  // line looks, so the round trip restores the file exactly.
  EXPECT_EQ(read_file(php.ini), original);
  EXPECT_FALSE(state("sockets"));

  // opcache has only its zend_extension line; an unknown name off changes nothing.
  toggle("opcache", true);
  EXPECT_NE(read_file(php.ini).find("\nzend_extension=opcache\n"), std::string::npos);
  EXPECT_TRUE(state("opcache"));
  toggle("opcache", false);
  toggle("nothing_like_it", false);
  EXPECT_EQ(read_file(php.ini), original);
}

// One folder layout and the answer expected for it. An empty actual_dir stands for JSON null,
// meaning no extension folder was found, and listed is compared in order.
struct LayoutCase {
  const char* what;
  std::vector<std::string> files;  // relative to the version folder
  std::optional<std::string> actual_dir;
  std::vector<std::string> listed;
};

TEST(PhpExtensions, FindsTheExtensionFolderOfEachLayout) {
  // In the third case "ext" exists but holds no library, so the search goes on to "extensions" and
  // takes its numbered sub-folder rather than "debug"; b is listed and a is not. In the fourth,
  // php_gd.so and the line "extension=gd" are one extension and give one name, while PHP_CURL.SO
  // is not taken for a library.
  const std::vector<LayoutCase> cases = {
      {"no candidate folder", {"etc/php.ini"}, std::nullopt, {"gd"}},
      {"build sub-folder",
       {"etc/php.ini", "lib/php/extensions/no-debug-non-zts-20220829/curl.so"},
       "lib/php/extensions/no-debug-non-zts-20220829",
       {"curl", "gd"}},
      {"numbered sub-folder of a later candidate",
       {"etc/php.ini", "ext/readme.txt", "extensions/debug/a.so", "extensions/20220829/b.so"},
       "extensions/20220829",
       {"b", "gd"}},
      {"library suffix in small letters only",
       {"etc/php.ini", "ext/PHP_CURL.SO", "ext/php_intl.so", "ext/php_gd.so"},
       "ext",
       {"gd", "intl"}},
      {"no php.ini", {"ext/zip.so"}, "ext", {"zip"}},
  };
  for (const auto& c : cases) {
    // Each case needs a runner of its own because they share the version 8.0.1. A php.ini left
    // over from an earlier case would add gd to the last one, which expects only zip.
    Invoker runner;
    const fs::path dir = platform::layout::php_version_dir(runner.data_dir(), "8.0.1");
    for (const auto& file : c.files) {
      write_file(dir / file, file == "etc/php.ini" ? "[PHP]\nextension=gd\n" : "");
    }
    const Json list = runner.value("get_php_extensions", {{"version", "8.0.1"}});
    EXPECT_EQ(list.at("search_paths"), search_paths(dir)) << c.what;
    EXPECT_EQ(list.at("actual_dir"),
              c.actual_dir ? Json((dir / *c.actual_dir).string()) : Json(nullptr))
        << c.what;
    EXPECT_EQ(names(list), c.listed) << c.what;
  }
}

TEST(PhpExtensions, VersionsThatNameNoFolderAndBadNames) {
  Invoker runner;
  const fs::path root = platform::layout::php_root(runner.data_dir());
  write_file(root / "8.2.7" / "etc" / "php.ini", "[PHP]\n");
  write_file(runner.data_dir() / platform::layout::kBinaries / "ext" / "x.so", "");
  // Listing does not fail for a version that names no folder: it reports the paths it would
  // search, a null folder and no extensions. The x.so planted above must not turn up.
  const Json list = runner.value("get_php_extensions", {{"version", ".."}});
  EXPECT_EQ(list.at("search_paths"), search_paths(root / ".."));
  EXPECT_EQ(list.at("actual_dir"), nullptr);
  EXPECT_EQ(list.at("extensions"), Json::array());

  // "8.2.7/" is refused although 8.2.7 has a php.ini, so the version must be the plain folder name
  // and not just a path that leads there.
  for (const char* version : {"..", "9.9", "8.2.7/"}) {
    EXPECT_EQ(runner.error("toggle_php_extension",
                           {{"version", version}, {"extensionName", "curl"}, {"enabled", true}}),
              "File php.ini does not exist");
  }
  // A name is looked up in the extension folder: never a path of its own.
  for (const char* name : {"", "cu rl", "curl\n", "a;b", "../../../tmp/evil", "sub/curl", "a\\b"}) {
    EXPECT_EQ(runner.error("toggle_php_extension",
                           {{"version", "8.2.7"}, {"extensionName", name}, {"enabled", true}}),
              "Tên extension không hợp lệ: " + Json(name).dump())
        << name;
  }
  EXPECT_EQ(read_file(root / "8.2.7" / "etc" / "php.ini"), "[PHP]\n");
}

}  // namespace
}  // namespace varnoke::test
