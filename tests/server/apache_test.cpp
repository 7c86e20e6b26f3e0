// The real Apache with PHP as its module, laid out by scripts/provision and
// started through the runner on a loopback port.
#include <poll.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "platform/process.h"
#include "support/db_stack.h"
#include "support/http.h"
#include "support/invoker.h"
#include "support/php_fixture.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// A provisioned install folder and data folder; every httpd started from
// them is stopped when the stack goes.
struct Stack {
  TestInstall site{"varnoke-apache"};
  const fs::path& root = site.root.path();
  const fs::path& install = site.install;
  fs::path apache = site.apache_dir();
  const fs::path& data = site.data;
  fs::path www = site.root / "www";
  std::string php_version;

  Stack() {
    php_version = site.provision().version;
    write_file(www / "index.php",
               "<?php echo PHP_SAPI, '|', php_ini_loaded_file(), '|', "
               "var_export(php_ini_scanned_files(), true);");
  }
  ~Stack() { (void)platform::kill_by_image("httpd", {install, data}); }

  std::unique_ptr<Invoker> runner() { return site.runner(); }
  Json start_args(uint16_t port, std::string version = "") {
    return {{"documentRoot", www.string()},
            {"port", port},
            {"phpVersion", version.empty() ? php_version : version}};
  }
  std::vector<pid_t> ours() {
    auto found = platform::find_by_image("httpd", {install, data});
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : std::vector<pid_t>{};
  }
};

std::string environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::string(1, '\0') + raw;  // every variable now follows a NUL
}

TEST(Apache, StartsWithPhpAndStops) {
  Stack s;
  auto runner = s.runner();
  std::string answer = runner->value("start_apache", s.start_args(18080));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      answer, m,
      std::regex("Đã gọi lệnh khởi động \\(PID: ([0-9]+)\\)\\. Vui lòng check log nếu không lên "
                 "xanh\\.")))
      << answer;
  const pid_t pid = std::stoi(m[1]);

  // PHP as Apache's module, reading the version's php.ini and nothing else.
  auto response = http_get_when_up(18080, "/");
  ASSERT_TRUE(response.has_value()) << read_file(s.apache / "logs/apache_startup.log");
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(
      response->body,
      "apache2handler|" + platform::layout::php_ini(s.data, s.php_version).string() + "|false");
  EXPECT_EQ(runner->value("check_service_status", {{"serviceId", "apache"}}), pid);

  // The server's environment: no PHP scan folder, the PHP folders first on PATH.
  const std::string env = environment_of(pid);
  EXPECT_NE(env.find(std::string("\0PHP_INI_SCAN_DIR=\0", 19)), std::string::npos);
  EXPECT_NE(env.find(std::string("\0PATH=", 6) + s.site.php_dir(s.php_version).string() + ":"),
            std::string::npos);

  const std::string log = read_file(s.apache / "logs/apache_startup.log");
  EXPECT_EQ(log.rfind("\n--- Đang thử khởi động Apache (Port: 18080) ---\n", 0), 0u) << log;
  EXPECT_TRUE(fs::exists(s.apache / "logs/error_log"));

  EXPECT_EQ(runner->value("stop_service", {{"serviceId", "apache"}}),
            "Đã dừng thành công service apache");
  EXPECT_TRUE(s.ours().empty());
  EXPECT_TRUE(runner->value("check_service_status", {{"serviceId", "apache"}}).is_null());
  EXPECT_FALSE(http_get(18080, "/").has_value());
}

// Listen lines with an address keep it, and a rewrite that would open the
// same listener twice comments the later line out: Apache starts and serves.
TEST(Apache, AddressedListenLinesStillStart) {
  Stack s;
  auto runner = s.runner();
  std::string conf = runner->value("read_config", {{"fileType", "httpd_conf"}});
  const size_t listen = conf.find("\nListen 80\n");
  ASSERT_NE(listen, std::string::npos);
  conf.replace(listen, 11, "\nListen 127.0.0.1:80\nListen 127.0.0.1:443\n");
  runner->value("save_config", {{"fileType", "httpd_conf"}, {"content", conf}});

  runner->value("start_apache", s.start_args(18081));
  auto response = http_get_when_up(18081, "/");
  ASSERT_TRUE(response.has_value()) << read_file(s.apache / "logs/apache_startup.log");
  EXPECT_EQ(response->body.rfind("apache2handler|", 0), 0u) << response->body;
  conf = read_file(s.apache / "conf/httpd.conf");
  EXPECT_NE(conf.find("\nListen 127.0.0.1:18081\n#Listen 127.0.0.1:18081\n"), std::string::npos);
  runner->value("stop_service", {{"serviceId", "apache"}});
  EXPECT_TRUE(s.ours().empty());
}

// A stop followed at once by a start: the PID file may still name a process
// that is no Apache of ours (one not yet reaped, or an unrelated one that got
// the PID after a crash or a reboot), which would make the new httpd refuse
// while the start answers success. And a stop lets Apache clean up after
// itself: no CGI socket of a stopped server stays behind in /tmp.
TEST(Apache, AStopLeavesNothingThatHoldsUpTheNextStart) {
  Stack s;
  auto runner = s.runner();
  const fs::path pid_file = s.apache / "logs/httpd.pid";
  auto ended = platform::spawn(platform::Command{"/bin/true", {}});
  ASSERT_TRUE(ended.ok());
  pollfd gone{ended->pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&gone, 1, 60000), 1);  // ended, not reaped: a zombie
  auto unrelated = platform::spawn(platform::Command{"/bin/sleep", {"600"}});
  ASSERT_TRUE(unrelated.ok());

  for (const pid_t stale : {ended->pid(), unrelated->pid()}) {
    SCOPED_TRACE(stale);
    write_file(pid_file, std::to_string(stale) + "\n");
    const std::string answer = runner->value("start_apache", s.start_args(18095));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(answer, m, std::regex("PID: ([0-9]+)"))) << answer;
    const pid_t pid = std::stoi(m[1]);
    auto response = http_get_when_up(18095, "/");
    ASSERT_TRUE(response.has_value()) << read_file(s.apache / "logs/apache_startup.log");
    EXPECT_EQ(read_file(pid_file), std::to_string(pid) + "\n");
    const fs::path socket = "/tmp/varnoke_cgisock." + std::to_string(pid);
    // The CGI daemon makes its socket on its own, maybe after the first answer.
    EXPECT_TRUE(eventually([&] { return fs::exists(socket); }));

    runner->value("stop_service", {{"serviceId", "apache"}});
    EXPECT_TRUE(s.ours().empty());
    EXPECT_FALSE(fs::exists(socket)) << "the stopped server removed its CGI socket";
    EXPECT_FALSE(fs::exists(pid_file)) << "and its PID file";
  }
}

}  // namespace
}  // namespace varnoke::test
