// The PHP version commands through the runner: listing, deleting, and the
// settings of php.ini, on a version folder laid out from Debian's PHP.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "support/invoker.h"
#include "support/php_fixture.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Every entry below `root`, links not followed, with the link targets.
std::set<std::string> snapshot(const fs::path& root) {
  std::set<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string line = it->path().lexically_relative(root).string();
    // The target is recorded as stored in the link, so a link that is pointed elsewhere changes
    // the snapshot. File contents are not recorded; the tests compare those separately where they
    // matter.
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

// Keeps empty lines and whatever follows the last newline, so "a\nb\n" gives a, b and an empty
// string. Nothing is dropped, which lets two versions of a file be compared index by index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  lines.push_back(text.substr(from));
  return lines;
}

TEST(PhpVersions, ListsVersionFoldersInByteOrder) {
  Invoker runner;
  // Before a version folder has been made the answer is an empty array, not an error.
  EXPECT_EQ(runner.value("get_php_versions"), Json::array());
  const fs::path root = runner.data_dir() / "binaries" / "php-win";
  for (const char* name : {"8.2.12", "8.10.1", ".cache"}) fs::create_directories(root / name);
  write_file(root / "notes.txt", "x");
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), root / "10.0");
  fs::create_symlink(root / "notes.txt", root / "7.4");  // a link to a file is no version
  // Names are compared as bytes, not as numbers: 10.0 comes first because '1' is below '8', and
  // 8.10.1 precedes 8.2.12 because '1' is below '2'. The linked folder 10.0 counts as a version,
  // while .cache, notes.txt and the link to a file are left out.
  EXPECT_EQ(runner.value("get_php_versions"), Json::parse(R"(["10.0","8.10.1","8.2.12"])"));
}

// Builds a version folder with links leading out of it, plus a set of near misses in the Apache
// modules folder, then deletes the version and checks both what is gone and what has to remain.
TEST(PhpVersions, DeleteRemovesTheFolderAndItsModuleFilesButNeverLinkTargets) {
  Invoker runner;
  const fs::path data = runner.data_dir();
  auto version = make_php_version(data, "8.3.0");
  // Links out of the tree, to a folder and a file of our own.
  TempDir outside;
  write_file(outside / "keep" / "lib.so", "library");
  write_file(outside / "keep.ini", "ini");
  fs::create_directory_symlink(outside / "keep", version.dir / "lib");
  fs::create_symlink(outside / "keep.ini", version.dir / "etc" / "linked.ini");
  const fs::path modules = data / "binaries" / "apache-win" / "modules";
  fs::create_directories(modules);
  fs::create_symlink(outside / "keep" / "lib.so", modules / "php8.3.0_libphp8.2.so");
  // A folder whose name begins like a module file of this version; it has to survive the deletion.
  fs::create_directories(modules / "php8.3.0_folder");
  // Near misses of the prefix php8.3.0_: another version, the bare name without the underscore, an
  // unrelated module and a name that goes on with x.
  for (const char* kept : {"php8.3.1_libphp8.2.so", "php8.3.0", "mod_rewrite.so", "php8.3.0x.so"}) {
    write_file(modules / kept, "module");
  }
  // The version folder of 9.0 is itself a link: only the link goes.
  fs::create_directory_symlink(outside / "keep", data / "binaries" / "php-win" / "9.0");

  EXPECT_EQ(runner.value("delete_php_version", {{"version", "8.3.0"}}),
            "Đã xoá phiên bản PHP 8.3.0 thành công! Bạn có thể tải lại ngay bây giờ.");
  // symlink_status does not follow links, so a leftover link would be noticed even if its target
  // were gone; a plain exists on the path would miss it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(version.dir)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(modules / "php8.3.0_libphp8.2.so")));
  EXPECT_EQ(snapshot(modules),
            (std::set<std::string>{"php8.3.0_folder", "php8.3.1_libphp8.2.so", "php8.3.0",
                                   "mod_rewrite.so", "php8.3.0x.so"}));
  EXPECT_EQ(read_file(outside / "keep" / "lib.so"), "library");
  EXPECT_EQ(read_file(outside / "keep.ini"), "ini");
  // Debian's own extension files belong to the system and must still be there after the version
  // folder has been deleted.
  EXPECT_TRUE(fs::exists(debian_php_extension_dir() / "opcache.so"));

  runner.value("delete_php_version", {{"version", "9.0"}});
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "binaries" / "php-win" / "9.0")));
  EXPECT_EQ(read_file(outside / "keep" / "lib.so"), "library");
}

TEST(PhpVersions, DeleteRefusesWhatNamesNoVersionFolderAndTouchesNothing) {
  Invoker runner;
  const fs::path data = runner.data_dir();
  make_php_version(data, "8.2.7");
  write_file(data / "binaries" / "x" / "file", "outside the PHP tree");
  write_file(data / "binaries" / "php-win" / "notes.txt", "a file");
  const fs::path root = data / "binaries" / "php-win";
  // This call comes before the snapshot so that files written while the program starts are already
  // in it and do not look like a change made by a refused deletion.
  EXPECT_EQ(runner.value("get_php_versions"), Json::array({"8.2.7"}));  // start-up is done
  const auto before = snapshot(data);
  // The empty name and "." would mean the PHP root itself, ".." and "../x" folders above or beside
  // it, and ../x does exist here. The others hold a slash, a backslash or a colon, or, like 8.1,
  // are well formed but absent. The answer is the same not-found message for each of them.
  for (std::string version : {"", ".", "..", "../x", "a/b", "8.2.7\\..", "c:d", "8.1"}) {
    EXPECT_EQ(runner.error("delete_php_version", {{"version", version}}),
              "Không tìm thấy phiên bản PHP " + version + " tại " + quoted(root / version))
        << version;
  }
  EXPECT_EQ(runner.error("delete_php_version", {{"version", std::string("..\0", 3)}}),
            "Không tìm thấy phiên bản PHP " + std::string("..\0", 3) + " tại \"" + root.string() +
                "/..\\u{0}\"");
  // This name exists but is a file, so the answer is a deletion error with the system's reason
  // instead of the not-found message.
  EXPECT_EQ(runner.error("delete_php_version", {{"version", "notes.txt"}}),
            "Không thể xoá thư mục PHP: Not a directory (os error 20)");
  EXPECT_EQ(snapshot(data), before);
}

// Reads the settings, saves different values for all eight, reads them back, and then compares the
// file line by line with the original to show that the rest is untouched.
TEST(PhpSettings, RoundTripOnDebiansPhpIniChangesOnlyTheEightLines) {
  Invoker runner;
  auto version = make_php_version(runner.data_dir(), "8.2.7");
  ::chmod(version.ini.c_str(), 0640);
  const std::string original = read_file(version.ini);
  EXPECT_EQ(runner.value("get_php_settings", {{"version", "8.2.7"}}), Json::parse(R"({
      "display_errors": "On", "error_reporting": "E_ALL", "memory_limit": "128M",
      "post_max_size": "8M", "upload_max_filesize": "2M", "max_execution_time": "30",
      "date.timezone": "", "extension_dir": "./"})"));

  // The values include an empty one, a negative number, and text with spaces, slashes, & and ~, so
  // the round trip also shows that the quoting on saving is undone on reading.
  const Json changed = Json::parse(R"({
      "display_errors": "Off", "error_reporting": "E_ALL & ~E_NOTICE", "memory_limit": "-1",
      "post_max_size": "64M", "upload_max_filesize": "", "max_execution_time": "3600",
      "date.timezone": "Asia/Ho_Chi_Minh", "extension_dir": "/opt/php ext"})");
  EXPECT_EQ(runner.value("save_php_settings", {{"version", "8.2.7"}, {"settings", changed}}),
            nullptr);
  EXPECT_EQ(runner.value("get_php_settings", {{"version", "8.2.7"}}), changed);

  // Same number of lines; exactly the eight setting lines differ.
  const auto before = lines_of(original);
  const auto after = lines_of(read_file(version.ini));
  // ASSERT, because the loop below uses an index of `before` in `after`, which is only valid when
  // both have the same number of lines.
  ASSERT_EQ(before.size(), after.size());
  std::set<std::string> rewritten;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) rewritten.insert(after[i]);
  }
  std::set<std::string> expected;
  // A saved line has the form key = "value", for example memory_limit = "-1". As sets are
  // compared, the lines may stand in any order in the file.
  for (const auto& [key, value] : changed.items()) {
    expected.insert(key + " = \"" + value.get<std::string>() + "\"");
  }
  EXPECT_EQ(rewritten, expected);
  // Written as one step: same permissions, no temporary file left behind.
  struct stat st {};
  ASSERT_EQ(::stat(version.ini.c_str(), &st), 0);
  // The mode was set to 0640 at the start of the test; a new file put in place of the old one
  // would lose it unless the mode were carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(snapshot(version.ini.parent_path()), std::set<std::string>{"php.ini"});
}

TEST(PhpSettings, MissingOrUnreadablePhpIni) {
  Invoker runner;
  const fs::path root = runner.data_dir() / "binaries" / "php-win";
  const Json some = {{"memory_limit", "1M"}};
  // A version that does not exist, a path leading out of the root and an empty name all count as a
  // missing file. Reading names the full path in its error, saving does not.
  for (std::string version : {"9.9", "../x", ""}) {
    EXPECT_EQ(runner.error("get_php_settings", {{"version", version}}),
              "Config file not found at " + quoted(root / version / "etc" / "php.ini"));
    EXPECT_EQ(runner.error("save_php_settings", {{"version", version}, {"settings", some}}),
              "Config file not found");
  }
  // php.ini is made as a folder here: the path exists, so the not-found message does not apply and
  // the system's error from reading it is passed on.
  fs::create_directories(root / "8.0" / "etc" / "php.ini");
  EXPECT_EQ(runner.error("get_php_settings", {{"version", "8.0"}}), "Is a directory (os error 21)");
  EXPECT_EQ(runner.error("save_php_settings", {{"version", "8.0"}, {"settings", some}}),
            "Is a directory (os error 21)");
  // The byte 0xFF cannot occur in UTF-8, so the text is rejected as a whole, and the file must
  // keep its bytes.
  write_file(root / "8.1" / "etc" / "php.ini", "memory_limit = \xFF\n");
  EXPECT_EQ(runner.error("get_php_settings", {{"version", "8.1"}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(root / "8.1" / "etc" / "php.ini"), "memory_limit = \xFF\n");
}

// A line break in a value would start a new line in php.ini and with it a second directive, such
// as the auto_prepend_file in the first case. Saving therefore refuses it, as it does a name that
// is empty or holds a line break.
TEST(PhpSettings, LineBreaksAreRefusedAndNothingIsWritten) {
  Invoker runner;
  auto version = make_php_version(runner.data_dir(), "8.2.7");
  const std::string original = read_file(version.ini);
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"memory_limit", "1M"}, {"upload_max_filesize", "1M\nauto_prepend_file=/tmp/x.php"}},
       "Giá trị của upload_max_filesize không được chứa ký tự xuống dòng"},
      {{{"memory_limit", "1M\r"}}, "Giá trị của memory_limit không được chứa ký tự xuống dòng"},
      {{{"a\nb", "1"}}, "Tên setting không hợp lệ: \"a\\nb\""},
      {{{"", "1"}}, "Tên setting không hợp lệ: \"\""},
  };
  for (const auto& [settings, error] : cases) {
    EXPECT_EQ(runner.error("save_php_settings", {{"version", "8.2.7"}, {"settings", settings}}),
              error);
  }
  // The first case also holds a valid memory_limit. That the file is still unchanged shows that
  // one bad setting rejects the whole request, with nothing saved in part.
  EXPECT_EQ(read_file(version.ini), original);
}

}  // namespace
}  // namespace varnoke::test
