// start_apache through the runner, with a stand-in httpd that records how it
// was started (the real Apache runs in the server tests).
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/layout.h"
#include "platform/process.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

const std::string kConf = "Listen 80\r\nDocumentRoot \"/old\"\r\n";

struct Stack {
  TestInstall site{"varnoke-apache-start"};
  const fs::path& install = site.install;
  fs::path apache = site.apache_dir();
  const fs::path& data = site.data;
  fs::path record = site.root / "record";
  fs::path www = site.root / "www";
  std::unique_ptr<Invoker> runner;

  Stack() {
    fs::create_directories(apache / "bin");
    fs::create_symlink(fs::path(VARNOKE_TEST_BIN_PATH) / "httpd", apache / "bin/httpd");
    write_file(apache / "conf/httpd.conf", kConf);
    write_file(platform::layout::apache_modules_dir(data) / "php8.2.36_libphp8.2.so", "");
    for (const char* v : {"8.2.36", "7.4.33", "8.1.0"}) site.add_php_version(v);
    write_file(platform::layout::php_root(data) / "notes.txt", "not a version");
    runner = site.runner({{"VARNOKE_HTTPD_RECORD", record.string()}});
  }
  Json start(const std::string& document_root, const std::string& php_version = "8.2.36") {
    return runner->call(
        "start_apache",
        {{"documentRoot", document_root}, {"port", 18080}, {"phpVersion", php_version}});
  }
  // The stand-in's record, once it has written it.
  std::vector<std::string> wait_for_record() {
    for (int i = 0; i < 600 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> lines;
    std::string text = read_file(record);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
};

std::string env_value(const std::vector<std::string>& record, const std::string& name) {
  for (const auto& line : record) {
    if (line.rfind("env: " + name + "=", 0) == 0) return line.substr(6 + name.size());
  }
  return "<unset>";
}

TEST(ApacheStart, StartsTheServerAsConfigured) {
  Stack s;
  Json answer = s.start("/srv/www");
  ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  std::string text = answer["value"];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex("Đã gọi lệnh khởi động \\(PID: ([0-9]+)\\)\\. Vui lòng check log nếu không lên "
                 "xanh\\.")))
      << text;

  auto record = s.wait_for_record();
  ASSERT_GE(record.size(), 7u);
  EXPECT_EQ(record[0], "stdin: /dev/null");
  const std::vector<std::string> args(record.begin() + 1, record.begin() + 7);
  EXPECT_EQ(args, (std::vector<std::string>{"arg: -d", "arg: " + s.apache.string(), "arg: -f",
                                            "arg: " + (s.apache / "conf/httpd.conf").string(),
                                            "arg: -D", "arg: FOREGROUND"}));
  EXPECT_EQ(env_value(record, "PHP_INI_SCAN_DIR"), "");
  // Every PHP version folder, in listing order, before the application's PATH.
  std::string php_path;
  for (const auto& entry : fs::directory_iterator(platform::layout::php_root(s.data))) {
    if (entry.is_directory()) php_path += entry.path().string() + ":";
  }
  EXPECT_EQ(env_value(record, "PATH"), php_path + std::getenv("PATH"));

  // The start log: the header, then what the server wrote.
  const fs::path log = s.apache / "logs/apache_startup.log";
  for (int i = 0; i < 600 && read_file(log).find("err\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(log),
            "\n--- Đang thử khởi động Apache (Port: 18080) ---\nstandin httpd: out\nstandin "
            "httpd: err\n");

  // The include target did not exist: it now holds the head alone.
  const std::string head =
      "# --- FILE TẠO TỰ ĐỘNG BỞI VARNOKE ---\n\n<VirtualHost *:18080>\n    DocumentRoot "
      "\"/srv/www\"\n    ServerName localhost\n    <Directory \"/srv/www\">\n        Options "
      "Indexes FollowSymLinks\n        AllowOverride All\n        Require all granted\n    "
      "</Directory>\n</VirtualHost>\n\n";
  EXPECT_EQ(read_file(s.data / "httpd-vhosts.conf"), head);
  EXPECT_NE(read_file(s.apache / "conf/httpd.conf")
                .find("Include \"" + (s.data / "httpd-vhosts.conf").string() + "\""),
            std::string::npos);

  // An existing vhosts file is the virtual-host list's: never replaced.
  write_file(s.data / "httpd-vhosts.conf", "# sites\n");
  fs::remove(s.record);
  ASSERT_TRUE(s.start("/srv/other")["ok"].get<bool>());
  s.wait_for_record();
  EXPECT_EQ(read_file(s.data / "httpd-vhosts.conf"), "# sites\n");
}

TEST(ApacheStart, WithoutAPathOfItsOwnHttpdGetsOnlyThePhpFolders) {
  Stack s;
  s.runner = s.site.runner({{"VARNOKE_HTTPD_RECORD", s.record.string()}, {"PATH", ""}});
  ASSERT_TRUE(s.start("/srv/www")["ok"].get<bool>());
  std::string php_path;
  for (const auto& entry : fs::directory_iterator(platform::layout::php_root(s.data))) {
    if (!entry.is_directory()) continue;
    if (!php_path.empty()) php_path += ":";
    php_path += entry.path().string();
  }
  EXPECT_EQ(env_value(s.wait_for_record(), "PATH"), php_path) << "no empty entry at the end";
}

// A PID file that names no Apache of ours (a PID reused by another process)
// would make httpd refuse to start; one that names ours stays.
TEST(ApacheStart, AStalePidFileIsRemovedBeforeTheStart) {
  Stack s;
  const fs::path pid_file = s.apache / "logs/httpd.pid";
  write_file(pid_file, std::to_string(::getpid()) + "\n");  // a live process, no httpd
  ASSERT_TRUE(s.start("/srv/www")["ok"].get<bool>());
  s.wait_for_record();
  EXPECT_FALSE(fs::exists(pid_file));

  // A running httpd of ours (a stand-in that sleeps), named in the file.
  fs::remove(s.record);
  const fs::path own = s.apache / "bin2/httpd";
  fs::create_directories(own.parent_path());
  fs::create_symlink("/bin/sleep", own);
  auto running = platform::spawn(platform::Command{own.string(), {"600"}});
  ASSERT_TRUE(running.ok()) << running.error();
  // The spawn returns once the child has entered exec, which may not have
  // renamed it yet on a busy machine: wait until it goes by its new name.
  const fs::path comm = "/proc/" + std::to_string(running->pid()) + "/comm";
  for (int i = 0; i < 1000 && read_file(comm) != "httpd\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(read_file(comm), "httpd\n");
  write_file(pid_file, std::to_string(running->pid()) + "\n");
  ASSERT_TRUE(s.start("/srv/www")["ok"].get<bool>());
  s.wait_for_record();
  EXPECT_EQ(read_file(pid_file), std::to_string(running->pid()) + "\n");
}

TEST(ApacheStart, RefusalsStartNothing) {
  struct Case {
    std::string name, document_root, php_version, error;
    bool log_created;  // the start log exists (empty) afterwards
  };
  const std::vector<Case> cases{
      {"blank version", "/srv", "   ",
       "Chưa có PHP! Vui lòng vào 'Quản lý PHP' tải ít nhất 1 phiên bản trước khi khởi động "
       "Apache.",
       false},
      {"unicode blank version", "/srv", "\u2003\t\u3000",
       "Chưa có PHP! Vui lòng vào 'Quản lý PHP' tải ít nhất 1 phiên bản trước khi khởi động "
       "Apache.",
       false},
      {"quote in root", "/srv/a\"b", "8.2.36",
       "DocumentRoot không hợp lệ: không được chứa dấu ngoặc kép (\"), ký tự xuống dòng (CR/LF), "
       "ký tự NUL hoặc \"${\".",
       true},
      // A relative root would be Apache's folder's, or made in the current folder.
      {"relative root", "www", "8.2.36", "DocumentRoot không hợp lệ: phải là đường dẫn tuyệt đối.",
       true},
      {"no module", "/srv", "8.1.0",
       "Không tìm thấy module PHP. Đã thử tìm file 'php8.1.0.so' trong thư mục modules của "
       "Apache!",
       true},
  };
  for (const auto& c : cases) {
    Stack s;
    EXPECT_EQ(s.runner->error("start_apache", {{"documentRoot", c.document_root},
                                               {"port", 18080},
                                               {"phpVersion", c.php_version}}),
              c.error)
        << c.name;
    EXPECT_EQ(read_file(s.apache / "conf/httpd.conf"), kConf) << c.name;
    EXPECT_EQ(fs::exists(s.apache / "logs"), c.log_created) << c.name;
    if (c.log_created) {
      EXPECT_EQ(read_file(s.apache / "logs/apache_startup.log"), "") << c.name;
    }
    EXPECT_FALSE(fs::exists(s.data / "httpd-vhosts.conf")) << c.name;
    EXPECT_FALSE(fs::exists(s.record)) << c.name;
  }

  Stack s;
  fs::remove(s.apache / "bin/httpd");
  EXPECT_EQ(s.runner->error("start_apache",
                            {{"documentRoot", "/srv"}, {"port", 18080}, {"phpVersion", "8.2.36"}}),
            "Không tìm thấy file chạy tại: " + (s.apache / "bin/httpd").string());
  EXPECT_FALSE(fs::exists(s.apache / "logs"));
}

}  // namespace
}  // namespace varnoke::test
