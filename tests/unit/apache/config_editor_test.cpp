// read_config / save_config through the runner, and every reader of a
// configuration file or log the user may replace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include "db_servers/mysql_service.h"
#include "db_servers/postgresql_service.h"
#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Commands go through a separate runner process that works on the test's own install tree; its
// answer or error text is compared, and then the disk is looked at directly. A test prepares files
// through `site`, calls `runner`, and checks the same paths again. The order of the members
// matters: `install` and `runner` are both initialised from `site`, so it has to be declared
// first, and it is destroyed after the runner. The last test puts a pipe or a device link where a
// file belongs and bounds its calls in time, because a reader that opens such a node may never
// return.
struct Editor {
  TestInstall site{"varnoke-config-editor"};
  const fs::path& install = site.install;
  Invoker runner{site.options()};
  fs::path php_dir(const std::string& v) const { return site.php_dir(v); }
};

TEST(ConfigEditor, MissingFilesAnswerTheirDefaultTextsAndCreateNothing) {
  Editor e;
  fs::create_directories(e.php_dir("8.2.36"));
  EXPECT_EQ(e.runner.value("read_config", {{"fileType", "php_ini"}, {"version", "8.2.36"}}),
            read_file(source_dir() / "tests/fixtures/config_editor/default_php.ini"));
  // Only the version folder was made above, so an `etc` folder here could only come from the read.
  EXPECT_FALSE(fs::exists(e.php_dir("8.2.36") / "etc"));
  // The version matters to php_ini alone: "../x" gets the default text here, while a bad version
  // with php_ini is an error in Refusals.
  EXPECT_EQ(e.runner.value("read_config", {{"fileType", "httpd_conf"}, {"version", "../x"}}),
            "/* File cấu hình chưa tồn tại. Hãy nhập nội dung và bấm Lưu để tạo mới. */");
  EXPECT_FALSE(fs::exists(e.install / platform::layout::kBinaries));
}

TEST(ConfigEditor, RoundTripsBytesAndCreatesFolders) {
  Editor e;
  // Each part would be changed by some careless step: CRLF by a text-mode conversion, the two-byte
  // é by re-encoding, "$1" by a regex replacement, and the missing last line end by a line-by-line
  // writer.
  const std::string crlf = "Listen 80\r\n# caf\xc3\xa9 $1\r\nno final line end";
  for (const char* type : {"httpd_conf", "php_ini"}) {
    Json args = {{"fileType", type}, {"version", "8.2.36"}, {"content", crlf}};
    EXPECT_EQ(e.runner.value("save_config", args), "Lưu file thành công!");
    // The same arguments serve for the read once the content is gone; the version stays in for
    // httpd_conf, which does not need it.
    args.erase("content");
    EXPECT_EQ(e.runner.value("read_config", args), crlf);
  }
  // The files are read from disk as well, because the round trip alone would pass if saving and
  // reading shared the same wrong path.
  EXPECT_EQ(read_file(e.site.apache_dir() / "conf/httpd.conf"), crlf);
  EXPECT_EQ(read_file(e.php_dir("8.2.36") / "etc/php.ini"), crlf);
}

TEST(ConfigEditor, Refusals) {
  Editor e;
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  };
  // File types are compared with case, so "HTTPD_CONF" is unknown. A version that is absent, null,
  // "..", a path with separators or a drive prefix gets the one text for a missing version.
  const std::vector<Case> cases{
      {"read_config", {{"fileType", "my_ini"}}, "Loại file không hỗ trợ"},
      {"save_config", {{"fileType", "HTTPD_CONF"}, {"content", ""}}, "Loại file không hỗ trợ"},
      {"read_config", {{"fileType", "php_ini"}}, "Thiếu phiên bản PHP"},
      {"read_config", {{"fileType", "php_ini"}, {"version", nullptr}}, "Thiếu phiên bản PHP"},
      {"read_config", {{"fileType", "php_ini"}, {"version", ".."}}, "Thiếu phiên bản PHP"},
      {"save_config",
       {{"fileType", "php_ini"}, {"version", "../../x"}, {"content", "a"}},
       "Thiếu phiên bản PHP"},
      {"save_config",
       {{"fileType", "php_ini"}, {"version", "C:x"}, {"content", "a"}},
       "Thiếu phiên bản PHP"},
  };
  for (const auto& c : cases) EXPECT_EQ(e.runner.error(c.cmd, c.args), c.error) << c.args.dump();
  // The refused saves must stop before their folder step; a folder made for "../../x" or "C:x"
  // would outlive the error answer.
  EXPECT_FALSE(fs::exists(e.runner.data_dir() / platform::layout::kBinaries));
  EXPECT_FALSE(fs::exists(e.site.root / "x"));
}

TEST(ConfigEditor, FileSystemErrors) {
  Editor e;
  // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the line feed
  // after it breaks.
  write_file(e.php_dir("8.2.36") / "etc/php.ini", "; caf\xe9\n");
  EXPECT_EQ(e.runner.error("read_config", {{"fileType", "php_ini"}, {"version", "8.2.36"}}),
            "Lỗi đọc file: stream did not contain valid UTF-8");

  // A plain file takes the place of the folder 7.4, so making `etc` below it fails with ENOTDIR
  // (20). The error names the folder step, not the write.
  write_file(e.php_dir("7.4"), "a file where the version folder should be");
  EXPECT_EQ(e.runner.error("save_config",
                           {{"fileType", "php_ini"}, {"version", "7.4"}, {"content", "x"}}),
            "Lỗi tạo thư mục: Not a directory (os error 20)");

  // Here `conf` exists and the folder step passes; httpd.conf itself is a folder, so the failure
  // (EISDIR, 21) comes from the save or read step.
  fs::create_directories(e.site.apache_dir() / "conf/httpd.conf");
  EXPECT_EQ(e.runner.error("save_config", {{"fileType", "httpd_conf"}, {"content", "x"}}),
            "Lỗi lưu file: Is a directory (os error 21)");
  EXPECT_EQ(e.runner.error("read_config", {{"fileType", "httpd_conf"}}),
            "Lỗi đọc file: Is a directory (os error 21)");
}

// The names in a folder, with what each is.
std::set<std::string> listing(const fs::path& folder) {
  // A set is sorted, so two listings compare equal whatever order the directory iterator gives.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The link test comes first because is_fifo follows links. A link shows as "php.ini ->
    // /dev/zero" and a pipe as "php.ini (pipe)", so a node replaced by a regular file of the same
    // name changes the listing.
    names.insert(entry.is_symlink() ? name + " -> " + fs::read_symlink(entry.path()).string()
                 : entry.is_fifo()  ? name + " (pipe)"
                                    : name);
  }
  return names;
}

// A configuration file (or log) that is a named pipe without a writer or a
// link to a device that never ends: each reader answers at once (the pipe
// would hold the window for good, the device be read until memory runs out)
// and nothing is changed.
TEST(ConfigEditor, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
  Editor e;
  const fs::path data = e.site.data;
  const fs::path php_ini = e.php_dir("8.2.36") / "etc/php.ini";
  const fs::path httpd_conf = e.site.apache_dir() / "conf/httpd.conf";
  const fs::path my_ini = db_servers::mysql_data_dir(data, "8.0.36") / "my.ini";
  const fs::path postgresql_conf = db_servers::postgresql_config_path(data, "16.2");
  const fs::path error_log = e.site.apache_dir() / "logs/error_log";
  const std::string refused = "not a regular file: ";
  struct Case {
    const char* cmd;
    Json args;
    fs::path file;
    std::optional<std::string> error;  // nothing: answers a value
  };
  const Json php = {{"version", "8.2.36"}};
  // The two commands that change php.ini are here too, since they read it first and pass on the
  // refusal. Only read_config puts its own "Lỗi đọc file: " before the text.
  const std::vector<Case> cases{
      {"read_config",
       {{"fileType", "php_ini"}, {"version", "8.2.36"}},
       php_ini,
       "Lỗi đọc file: " + refused + php_ini.string()},
      {"get_php_settings", php, php_ini, refused + php_ini.string()},
      {"save_php_settings",
       {{"version", "8.2.36"}, {"settings", {{"memory_limit", "256M"}}}},
       php_ini,
       refused + php_ini.string()},
      {"toggle_php_extension",
       {{"version", "8.2.36"}, {"extensionName", "curl"}, {"enabled", true}},
       php_ini,
       refused + php_ini.string()},
      // php.ini that cannot be read names no extensions.
      {"get_php_extensions", php, php_ini, std::nullopt},
      {"read_config",
       {{"fileType", "httpd_conf"}},
       httpd_conf,
       "Lỗi đọc file: " + refused + httpd_conf.string()},
      {"get_mysql_config", {{"version", "8.0.36"}}, my_ini, refused + my_ini.string()},
      {"get_postgresql_config",
       {{"version", "16.2"}},
       postgresql_conf,
       refused + postgresql_conf.string()},
      {"read_server_logs", {{"logType", "apache_error"}}, error_log, refused + error_log.string()},
  };
  // Waiting for one answer first keeps the runner's start-up out of the ten seconds allowed below.
  EXPECT_EQ(e.runner.value("get_php_versions"), Json::array());  // the runner has started
  for (const char* node : {"pipe", "link to /dev/zero"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(node) + ": " + c.cmd + " " + c.args.dump());
      fs::create_directories(c.file.parent_path());
      // Several cases share php.ini and both rounds use the same paths, while mkfifo and
      // create_symlink fail on an existing name. The removal takes away the link itself, not its
      // target.
      fs::remove(c.file);
      if (node == std::string("pipe")) {
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0644), 0);
      } else {
        fs::create_symlink("/dev/zero", c.file);
      }
      // Taken after the node is placed, so a difference later can only come from the command, such
      // as a temporary file or a replaced node.
      const auto before = listing(c.file.parent_path());
      // Bounded: a reader that waited for the pipe's writer, or read the
      // device, would never answer.
      const Json answer = e.runner.call(c.cmd, c.args, std::chrono::seconds(10));
      // A runner still held by the node cannot take the next case, so it is killed and the
      // remaining cases are dropped.
      if (answer.value("error", "") == "<no answer>") {
        ::kill(e.runner.pid(), SIGKILL);
        return;
      }
      if (c.error) {
        EXPECT_EQ(answer.value("error", ""), *c.error);
      } else {
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
      }
      EXPECT_EQ(listing(c.file.parent_path()), before);
    }
  }
}

}  // namespace
}  // namespace varnoke::test
