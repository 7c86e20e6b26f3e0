// stop_service, check_service_status and start_php through the runner, with
// stand-in servers (copies and links of `sleep`) placed inside and outside the
// application's folders. The real php-cgi runs in the server tests.
#include "host/service_processes.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/layout.h"
#include "platform/process.h"
#include "support/invoker.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ServiceProcesses, ServiceIdsAreExactAndCaseSensitive) {
  Invoker runner;
  for (const char* id : {"nginx", "Apache", "MYSQL", "php ", "", "postgres"}) {
    EXPECT_EQ(runner.error("stop_service", Json{{"serviceId", id}}), "Service không hợp lệ") << id;
  }
  for (const char* id : {"php", "Apache", "", "mysqld"}) {
    EXPECT_EQ(runner.error("check_service_status", Json{{"serviceId", id}}), "Service không hợp lệ")
        << id;
  }
  // Nothing running: stopping still succeeds, the status is null.
  for (const char* id : {"apache", "php", "mysql", "postgresql"}) {
    EXPECT_EQ(runner.value("stop_service", Json{{"serviceId", id}}),
              std::string("Đã dừng thành công service ") + id);
  }
  for (const char* id : {"apache", "mysql", "postgresql"}) {
    EXPECT_TRUE(runner.value("check_service_status", Json{{"serviceId", id}}).is_null()) << id;
  }
}

TEST(ServiceProcesses, OnlyServersOfTheApplicationsFoldersCount) {
  TestInstall site;
  TempDir outside;
  Invoker runner(site.options());
  // A "postgres" in the data folder (a link into the system, as provisioned),
  // a "httpd" in the install folder, and a "postgres" copy somewhere else.
  fs::path own_postgres =
      platform::layout::postgresql_versions_dir(site.data) / "15.0/bin/postgres";
  fs::path own_httpd = site.apache_dir() / "bin/httpd";
  fs::path foreign_postgres = outside / "postgres";
  fs::create_directories(own_postgres.parent_path());
  fs::create_directories(own_httpd.parent_path());
  fs::create_symlink("/bin/sleep", own_postgres);
  fs::create_symlink("/bin/sleep", own_httpd);
  fs::copy_file("/bin/sleep", foreign_postgres);
  fs::permissions(foreign_postgres, fs::perms::owner_all);

  auto start = [](const fs::path& program) {
    auto child = platform::spawn(platform::Command{program.string(), {"600"}});
    EXPECT_TRUE(child.ok()) << child.error();
    return std::move(child).value();
  };
  platform::Child own = start(own_postgres);
  platform::Child httpd = start(own_httpd);
  platform::Child foreign = start(foreign_postgres);

  EXPECT_EQ(runner.value("check_service_status", Json{{"serviceId", "postgresql"}}), own.pid());
  EXPECT_EQ(runner.value("check_service_status", Json{{"serviceId", "apache"}}), httpd.pid());
  EXPECT_EQ(runner.value("stop_service", Json{{"serviceId", "postgresql"}}),
            "Đã dừng thành công service postgresql");

  auto ended = own.wait(60s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, SIGTERM) << "asked to stop first";
  EXPECT_TRUE(foreign.running());
  EXPECT_TRUE(httpd.running());
  EXPECT_TRUE(runner.value("check_service_status", Json{{"serviceId", "postgresql"}}).is_null());
}

TEST(ServiceProcesses, StartPhpRefusesWhatIsNoInstalledVersion) {
  Invoker runner;
  fs::path php_root = platform::layout::php_root(runner.data_dir());
  const fs::path evil = runner.data_dir() / platform::layout::kBinaries / "evil";
  // A program one folder up that a climbing version would reach.
  TempDir marker_dir;
  fs::path marker = marker_dir / "ran";
  fs::create_directories(evil);
  write_file(evil / "php-cgi", "#!/bin/sh\ntouch " + marker.string() + "\n");
  fs::permissions(evil / "php-cgi", fs::perms::owner_all);
  fs::create_directories(php_root / "8.2.0");  // a version folder without php-cgi

  for (std::string version : {"../evil", "", ".", "..", "a/b", "a\\b", "a:b", "9.9.9", "8.2.0"}) {
    EXPECT_EQ(runner.error("start_php", Json{{"version", version}, {"port", 19019}}),
              "Không tìm thấy PHP chạy tại: " + (php_root / version / "php-cgi").string())
        << version;
  }
  EXPECT_EQ(
      runner.error("start_php", Json{{"version", std::string("8.2.0\0x", 7)}, {"port", 19019}})
          .rfind("Không tìm thấy PHP chạy tại: ", 0),
      0u);
  EXPECT_FALSE(fs::exists(marker));

  // Port 0 would let php-cgi listen on a socket file in the current folder.
  fs::create_directories(php_root / "8.2.1");
  fs::create_symlink("/bin/sleep", php_root / "8.2.1/php-cgi");
  EXPECT_EQ(runner.error("start_php", Json{{"version", "8.2.1"}, {"port", 0}}),
            "Lỗi start PHP: cổng 0 không hợp lệ");
}

}  // namespace
}  // namespace varnoke::test
