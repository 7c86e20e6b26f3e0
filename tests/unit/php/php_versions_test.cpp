// The PHP version commands through the runner: listing, deleting, and the
// settings of php.ini, on a version folder laid out from Debian's PHP.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Every entry below `root`, links not followed, with the link targets.
std::set<std::string> snapshot(const fs::path& root) {
  // Only names and link targets are recorded, not file contents, so tests that care about contents
  // read those files as well.
  std::set<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // lexically_relative works on the text of the path alone. fs::relative would resolve links,
    // and a linked entry would then appear under its target's path.
    std::string line = it->path().lexically_relative(root).string();
    if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
    entries.insert(line);
  }
  return entries;
}

// A path between double quotes with its backslashes doubled.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  // Each line feed closes a line, and what follows the last one is added after the loop. A text
  // that ends in a line feed thus yields a final empty string, and "a\nb" yields two lines.
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  lines.push_back(text.substr(from));
  return lines;
}

TEST(PhpVersions, ListsVersionFoldersInByteOrder) {
  Invoker runner;
  // Asked before any version folder has been made: the answer is an empty list, not an error.
  EXPECT_EQ(runner.value("get_php_versions"), Json::array());
  const fs::path root = platform::layout::php_root(runner.data_dir());
  for (const char* name : {"8.2.12", "8.10.1", ".cache"}) fs::create_directories(root / name);
  write_file(root / "notes.txt", "x");
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), root / "10.0");
  fs::create_symlink(root / "notes.txt", root / "7.4");  // a link to a file is no version
  // The names are sorted as text, so "8.10.1" comes before "8.2.12" because "1" is less than "2"
  // at the third character. The linked folder 10.0 counts as a version, while the hidden folder
  // and the plain file do not.
  EXPECT_EQ(runner.value("get_php_versions"), Json::parse(R"(["10.0","8.10.1","8.2.12"])"));
}

TEST(PhpVersions, DeleteRemovesTheFolderAndItsModuleFilesButNeverLinkTargets) {
  TestInstall site;
  Invoker runner(site.options());
  const fs::path data = runner.data_dir();
  const auto php = site.provision();
  // What the provisioned links point at, and links out to folders of our own.
  std::vector<fs::path> targets;
  for (const auto& entry : fs::recursive_directory_iterator(php.dir)) {
    if (entry.is_symlink()) targets.push_back(fs::read_symlink(entry.path()));
  }
  // Makes sure there are links to check, since the loop over the targets further down would pass
  // on an empty list.
  ASSERT_GT(targets.size(), 10u);
  TempDir outside;
  write_file(outside / "keep" / "lib.so", "library");
  write_file(outside / "keep.ini", "ini");
  fs::create_directory_symlink(outside / "keep", php.dir / "lib");
  fs::create_symlink(outside / "keep.ini", php.dir / "etc" / "linked.ini");
  const fs::path modules = platform::layout::apache_modules_dir(data);
  const std::string own = "php" + php.version + "_";
  ASSERT_TRUE(fs::is_symlink(modules / (own + "libphp8.2.so")));
  fs::create_directories(modules / (own + "folder"));
  // Names that come close to the version's prefix but must survive. If the version were 8.2.7,
  // "php8.2.71_" would belong to another one, so the underscore is part of the match. The folder
  // has the full prefix and stays too, because only files and links are removed.
  const std::set<std::string> kept = {own + "folder", "php" + php.version + "1_libphp8.2.so",
                                      "php" + php.version, "php" + php.version + "x.so",
                                      "mod_rewrite.so"};
  for (const auto& name : kept) {
    if (!fs::exists(modules / name)) write_file(modules / name, "module");
  }
  // The version folder of 9.0 is itself a link: only the link goes.
  fs::create_directory_symlink(outside / "keep", platform::layout::php_version_dir(data, "9.0"));

  EXPECT_EQ(
      runner.value("delete_php_version", {{"version", php.version}}),
      "Đã xoá phiên bản PHP " + php.version + " thành công! Bạn có thể tải lại ngay bây giờ.");
  // symlink_status looks at the entry itself. Plain exists() follows links and would report a
  // leftover dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(php.dir)));
  // The comparison works both ways: the linked libphp8.2.so of this version must be gone, and
  // nothing in the kept list may be missing.
  EXPECT_EQ(snapshot(modules), kept);
  for (const auto& target : targets) EXPECT_TRUE(fs::exists(target)) << target;
  EXPECT_EQ(read_file(outside / "keep" / "lib.so"), "library");
  EXPECT_EQ(read_file(outside / "keep.ini"), "ini");

  runner.value("delete_php_version", {{"version", "9.0"}});
  EXPECT_FALSE(fs::exists(fs::symlink_status(platform::layout::php_version_dir(data, "9.0"))));
  EXPECT_EQ(read_file(outside / "keep" / "lib.so"), "library");
}

TEST(PhpVersions, DeleteRefusesWhatNamesNoVersionFolderAndTouchesNothing) {
  TestInstall site;
  Invoker runner(site.options());
  const fs::path data = runner.data_dir();
  const auto php = site.provision();
  write_file(data / platform::layout::kBinaries / "x" / "file", "outside the PHP tree");
  write_file(platform::layout::php_root(data) / "notes.txt", "a file");
  const fs::path root = platform::layout::php_root(data);
  EXPECT_EQ(runner.value("get_php_versions"), Json::array({php.version}));  // start-up is done
  // Taken after the first command has run, so that anything the runner creates at start-up is
  // already in the picture and is not mistaken for a trace of the refused deletions.
  const auto before = snapshot(data);
  // The empty name and "." would mean the PHP root itself and ".." its parent, so removing them
  // would take far more than one version. The next ones contain separators or a colon. "8.1" is a
  // proper name that simply has no folder, and it gets the same message.
  for (std::string version :
       {std::string(""), std::string("."), std::string(".."), std::string("../x"),
        std::string("a/b"), php.version + "\\..", std::string("c:d"), std::string("8.1")}) {
    EXPECT_EQ(runner.error("delete_php_version", {{"version", version}}),
              "Không tìm thấy phiên bản PHP " + version + " tại " + quoted(root / version))
        << version;
  }
  // The length 3 keeps the zero byte, at which a plain literal would end. The message repeats the
  // version with the raw byte but shows it as \0 inside the quoted path, which quoted() does not
  // do, so the expected path is spelled out here.
  EXPECT_EQ(runner.error("delete_php_version", {{"version", std::string("..\0", 3)}}),
            "Không tìm thấy phiên bản PHP " + std::string("..\0", 3) + " tại \"" + root.string() +
                "/..\\0\"");
  // notes.txt does exist below the PHP root, so it passes the search and fails only at the
  // removal, with the system's own error.
  EXPECT_EQ(runner.error("delete_php_version", {{"version", "notes.txt"}}),
            "Không thể xoá thư mục PHP: Not a directory (os error 20)");
  EXPECT_EQ(snapshot(data), before);
}

TEST(PhpSettings, RoundTripOnTheProvisionedPhpIniChangesOnlyTheEightLines) {
  TestInstall site;
  Invoker runner(site.options());
  const auto php = site.provision();
  const Json version = php.version;
  ::chmod(php.ini.c_str(), 0640);
  const std::string original = read_file(php.ini);
  // The production template's values.
  Json stock = Json::parse(R"({
      "display_errors": "Off", "error_reporting": "E_ALL & ~E_DEPRECATED & ~E_STRICT",
      "memory_limit": "128M",
      "post_max_size": "8M", "upload_max_filesize": "2M", "max_execution_time": "30",
      "date.timezone": ""})");
  // This value comes from the provisioned install and differs with each location, so it cannot be
  // part of the fixed text above.
  stock["extension_dir"] = php.ext.string();
  EXPECT_EQ(runner.value("get_php_settings", {{"version", version}}), stock);

  // The values include an empty one, a negative number, a slash and a space. display_errors stays
  // Off on purpose: its line still changes, because saved values are written in double quotes, and
  // so the count of eight holds.
  const Json changed = Json::parse(R"({
      "display_errors": "Off", "error_reporting": "E_ALL & ~E_NOTICE", "memory_limit": "-1",
      "post_max_size": "64M", "upload_max_filesize": "", "max_execution_time": "3600",
      "date.timezone": "Asia/Ho_Chi_Minh", "extension_dir": "/opt/php ext"})");
  EXPECT_EQ(runner.value("save_php_settings", {{"version", version}, {"settings", changed}}),
            nullptr);
  EXPECT_EQ(runner.value("get_php_settings", {{"version", version}}), changed);

  // Same number of lines; exactly the eight setting lines differ.
  const auto before = lines_of(original);
  const auto after = lines_of(read_file(php.ini));
  ASSERT_EQ(before.size(), after.size());
  // Lines are compared at the same index, which works only because the line counts were found
  // equal. A moved line would show up as extra differences.
  std::set<std::string> rewritten;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) rewritten.insert(after[i]);
  }
  std::set<std::string> expected;
  for (const auto& [key, value] : changed.items()) {
    expected.insert(key + " = \"" + value.get<std::string>() + "\"");
  }
  EXPECT_EQ(rewritten, expected);
  // Written as one step: same permissions, no temporary file left behind.
  struct stat st {};
  ASSERT_EQ(::stat(php.ini.c_str(), &st), 0);
  // The mask drops the file type bits. 0640 was set before saving, so a new file created with
  // default permissions and put in the old one's place would be noticed.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(snapshot(php.ini.parent_path()), std::set<std::string>{"php.ini"});

  // One key at a time, as the page saves, reads back too.
  for (const auto& [key, value] : stock.items()) {
    runner.value("save_php_settings", {{"version", version}, {"settings", {{key, value}}}});
  }
  EXPECT_EQ(runner.value("get_php_settings", {{"version", version}}), stock);
}

TEST(PhpSettings, ManyKeysAreWrittenInOnePass) {
  // 20,000 new keys and every stock key in one call: each key once, the new
  // ones under [PHP], within the call's time-out.
  TestInstall site;
  Invoker runner(site.options());
  const auto php = site.provision();
  Json settings = Json::object();
  for (int i = 0; i < 20000; ++i) settings["varnoke_test_" + std::to_string(i)] = std::to_string(i);
  settings["memory_limit"] = "300M";
  runner.value("save_php_settings", {{"version", php.version}, {"settings", settings}},
               std::chrono::seconds(120));
  const std::string text = read_file(php.ini);
  size_t added = 0;
  // Each hit begins at the line feed before the key, and stepping one character on finds the next.
  // A key written twice would push the count above 20,000.
  for (size_t at = 0; (at = text.find("\nvarnoke_test_", at)) != std::string::npos; ++at) ++added;
  EXPECT_EQ(added, 20000u);
  EXPECT_NE(text.find("\nvarnoke_test_19999 = \"19999\"\n"), std::string::npos);
  EXPECT_EQ(runner.value("get_php_settings", {{"version", php.version}})["memory_limit"], "300M");
}

TEST(PhpSettings, MissingOrUnreadablePhpIni) {
  Invoker runner;
  const fs::path root = platform::layout::php_root(runner.data_dir());
  const Json some = {{"memory_limit", "1M"}};
  // None of these versions leads to a php.ini. Reading reports the full path it tried, while
  // saving gives a shorter text without it.
  for (std::string version : {"9.9", "../x", ""}) {
    EXPECT_EQ(runner.error("get_php_settings", {{"version", version}}),
              "Config file not found at " + quoted(root / version / "etc" / "php.ini"));
    EXPECT_EQ(runner.error("save_php_settings", {{"version", version}, {"settings", some}}),
              "Config file not found");
  }
  // A folder named php.ini does exist, so the check for a missing file passes and the read itself
  // fails with the system's error.
  fs::create_directories(root / "8.0" / "etc" / "php.ini");
  EXPECT_EQ(runner.error("get_php_settings", {{"version", "8.0"}}), "Is a directory (os error 21)");
  EXPECT_EQ(runner.error("save_php_settings", {{"version", "8.0"}, {"settings", some}}),
            "Is a directory (os error 21)");
  // The byte FF can occur nowhere in UTF-8, so the file is refused as a whole instead of being
  // read with a replaced character.
  write_file(root / "8.1" / "etc" / "php.ini", "memory_limit = \xFF\n");
  EXPECT_EQ(runner.error("get_php_settings", {{"version", "8.1"}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(root / "8.1" / "etc" / "php.ini"), "memory_limit = \xFF\n");
}

TEST(PhpSettings, LineBreaksAreRefusedAndNothingIsWritten) {
  TestInstall site;
  Invoker runner(site.options());
  const auto php = site.provision();
  const std::string original = read_file(php.ini);
  // The first case pairs a good memory_limit with a bad second value, and the good one must not be
  // saved either: the settings are checked before the file is written. The line feed there would
  // otherwise start an extra line that PHP reads as another setting. A key with "=", a line break
  // or a leading space is refused, as it could not be read back under the same name.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"memory_limit", "1M"}, {"upload_max_filesize", "1M\nauto_prepend_file=/tmp/x.php"}},
       "Giá trị của upload_max_filesize không được chứa ký tự xuống dòng"},
      {{{"memory_limit", "1M\r"}}, "Giá trị của memory_limit không được chứa ký tự xuống dòng"},
      {{{"a\nb", "1"}}, "Tên setting không hợp lệ: \"a\\nb\""},
      {{{"", "1"}}, "Tên setting không hợp lệ: \"\""},
      {{{"a=b", "1"}}, "Tên setting không hợp lệ: \"a=b\""},
      {{{" memory_limit", "1"}}, "Tên setting không hợp lệ: \" memory_limit\""},
      // A double quote would end the value and turn the rest into lines of PHP's.
      {{{"memory_limit", "a\"b"}}, "Giá trị của memory_limit không được chứa dấu ngoặc kép (\")"},
  };
  for (const auto& [settings, error] : cases) {
    EXPECT_EQ(runner.error("save_php_settings", {{"version", php.version}, {"settings", settings}}),
              error);
  }
  // Compared once after the whole loop, which is enough because a write in one case would still
  // show here unless a later one undid it.
  EXPECT_EQ(read_file(php.ini), original);
}

}  // namespace
}  // namespace varnoke::test
