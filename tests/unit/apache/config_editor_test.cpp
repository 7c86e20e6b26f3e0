// read_config / save_config through the runner.
#include <gtest/gtest.h>

#include <string>

#include "platform/layout.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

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
  EXPECT_FALSE(fs::exists(e.php_dir("8.2.36") / "etc"));
  EXPECT_EQ(e.runner.value("read_config", {{"fileType", "httpd_conf"}, {"version", "../x"}}),
            "/* File cấu hình chưa tồn tại. Hãy nhập nội dung và bấm Lưu để tạo mới. */");
  EXPECT_FALSE(fs::exists(e.install / platform::layout::kBinaries));
}

TEST(ConfigEditor, RoundTripsBytesAndCreatesFolders) {
  Editor e;
  const std::string crlf = "Listen 80\r\n# caf\xc3\xa9 $1\r\nno final line end";
  for (const char* type : {"httpd_conf", "php_ini"}) {
    Json args = {{"fileType", type}, {"version", "8.2.36"}, {"content", crlf}};
    EXPECT_EQ(e.runner.value("save_config", args), "Lưu file thành công!");
    args.erase("content");
    EXPECT_EQ(e.runner.value("read_config", args), crlf);
  }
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
  EXPECT_FALSE(fs::exists(e.runner.data_dir() / platform::layout::kBinaries));
  EXPECT_FALSE(fs::exists(e.site.root / "x"));
}

TEST(ConfigEditor, FileSystemErrors) {
  Editor e;
  write_file(e.php_dir("8.2.36") / "etc/php.ini", "; caf\xe9\n");
  EXPECT_EQ(e.runner.error("read_config", {{"fileType", "php_ini"}, {"version", "8.2.36"}}),
            "Lỗi đọc file: stream did not contain valid UTF-8");

  write_file(e.php_dir("7.4"), "a file where the version folder should be");
  EXPECT_EQ(e.runner.error("save_config",
                           {{"fileType", "php_ini"}, {"version", "7.4"}, {"content", "x"}}),
            "Lỗi tạo thư mục: Not a directory (os error 20)");

  fs::create_directories(e.site.apache_dir() / "conf/httpd.conf");
  EXPECT_EQ(e.runner.error("save_config", {{"fileType", "httpd_conf"}, {"content", "x"}}),
            "Lỗi lưu file: Is a directory (os error 21)");
  EXPECT_EQ(e.runner.error("read_config", {{"fileType", "httpd_conf"}}),
            "Lỗi đọc file: Is a directory (os error 21)");
}

}  // namespace
}  // namespace varnoke::test
