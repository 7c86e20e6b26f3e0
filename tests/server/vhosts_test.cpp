// Virtual hosts served by the real Apache: a site pinned to a PHP version runs
// through that version's php-cgi, an unpinned one through Apache's PHP module,
// and the CGI alias runs nothing but php-cgi itself.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/process.h"
#include "support/http.h"
#include "support/invoker.h"
#include "support/php_fixture.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

constexpr uint16_t kPort = 18090;

// A provisioned install and data folder; every httpd started from them is
// stopped when the stack goes.
struct Stack {
  TestInstall site{"varnoke-vhosts"};
  const fs::path& root = site.root.path();
  const fs::path& install = site.install;
  const fs::path& data = site.data;
  std::string php_version = site.provision().version;

  ~Stack() { (void)platform::kill_by_image("httpd", {install, data}); }

  std::unique_ptr<Invoker> runner() { return site.runner(); }
};

TEST(VhostsServed, PinnedThroughPhpCgiDefaultThroughModule) {
  Stack s;
  ASSERT_FALSE(s.php_version.empty());
  const fs::path version_dir = s.site.php_dir(s.php_version);
  // The command-line PHP lies beside php-cgi: the alias must not reach it.
  ASSERT_TRUE(fs::exists(version_dir / "php"));

  const std::string page =
      "<?php echo PHP_SAPI, '|', php_ini_loaded_file(), '|', "
      "var_export(php_ini_scanned_files(), true);";
  write_file(s.root / "pinned/index.php", page);
  write_file(s.root / "plain/index.php", page);
  write_file(s.root / "www/index.php", "<?php echo 'default|', PHP_SAPI;");

  auto runner = s.runner();
  const Json vhosts = Json::array({
      {{"id", "1"},
       {"hostname", "pinned.test"},
       {"path", (s.root / "pinned").string()},
       {"active", true},
       {"php_version", s.php_version}},
      {{"id", "2"},
       {"hostname", "plain.test"},
       {"path", (s.root / "plain").string()},
       {"active", true},
       {"php_version", ""}},
  });
  EXPECT_EQ(runner->value(
                "sync_vhosts",
                {{"vhosts", vhosts}, {"port", kPort}, {"documentRoot", (s.root / "www").string()}}),
            "Lưu thành công! Vui lòng khởi động lại Apache để áp dụng Vhost.");
  runner->value("start_apache", {{"documentRoot", (s.root / "www").string()},
                                 {"port", kPort},
                                 {"phpVersion", s.php_version}});
  const std::string start_log = (s.site.apache_dir() / "logs/apache_startup.log").string();

  auto plain = http_get_when_up(kPort, "/", "plain.test");
  ASSERT_TRUE(plain.has_value()) << read_file(start_log);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body.rfind("apache2handler|", 0), 0u) << plain->body;

  // The pinned site: php-cgi with the version's own php.ini and no scan folder.
  auto pinned = http_get(kPort, "/", "pinned.test");
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->status, 200) << pinned->body << read_file(start_log);
  EXPECT_EQ(pinned->body, "cgi-fcgi|" + (version_dir / "etc/php.ini").string() + "|false");

  auto fallback = http_get(kPort, "/", "localhost");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->body, "default|apache2handler");

  // A request body sent straight to the alias never runs as PHP.
  std::string key;
  for (char c : s.php_version) {
    if (c != '.') key.push_back(c);
  }
  // The body writes its own CGI header, as an attack on the CGI alias would.
  const std::string payload = "<?php echo \"Content-Type: text/plain\\n\\nRAN-\", 6 * 7;";
  for (const std::string& path :
       {"/php-cgi-dir-" + key + "/php", "/php-cgi-dir-" + key + "/php-cgi",
        "/php-cgi-dir-" + key + "/php-cgi/index.php", "/php-cgi-dir-" + key + "/"}) {
    SCOPED_TRACE(path);
    auto answer = http_request(kPort, "POST", path, "pinned.test", payload);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body.find("RAN-42"), std::string::npos) << answer->body;
    EXPECT_NE(answer->status, 200) << answer->body;
  }
  runner->value("stop_service", {{"serviceId", "apache"}});
}

// One site synchronised through a runner whose hosts file is `hosts_file`.
struct HostsSync : TestInstall {
  HostsSync() : TestInstall("varnoke-vhosts") {}

  Json sync(const fs::path& hosts_file, std::map<std::string, std::string> env = {}) const {
    Invoker::Options o = options(std::move(env));
    o.hosts_file = hosts_file;
    Invoker runner(o);
    const Json vhosts = Json::array({{{"id", "1"},
                                      {"hostname", "a.test"},
                                      {"path", (root / "a").string()},
                                      {"active", true},
                                      {"php_version", nullptr}}});
    Json answer = runner.call(
        "sync_vhosts",
        {{"vhosts", vhosts}, {"port", kPort}, {"documentRoot", (root / "www").string()}});
    EXPECT_EQ(runner.finish(), 0);
    return answer;
  }
};

// Needs an unprivileged user: root writes a read-only file anyway.
TEST(VhostsServed, ReadOnlyHostsFileIsReportedAndNothingChanges) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  HostsSync s;
  const fs::path hosts = s.root / "hosts";
  write_file(hosts, "127.0.0.1 localhost\r\n");
  fs::permissions(hosts, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path& data = s.data;
  const std::string prefix =
      "Lỗi quyền: Vui lòng chạy Varnoke bằng Run as Administrator để sửa file hosts! Lỗi: ";
  // No helper is meant for a hosts file of one's own choosing: the system's error.
  EXPECT_EQ(s.sync(hosts)["error"], prefix + "Permission denied (os error 13)");
  // A helper meant for it that is not installed: the set-up command is named.
  const fs::path helper = s.root / "libexec/varnoke-hosts-helper";
  EXPECT_EQ(s.sync(hosts, {{"VARNOKE_HOSTS_HELPER", helper.string()}})["error"],
            prefix + "chưa cài chương trình ghi file hosts với quyền quản trị (" + helper.string() +
                "). Chạy \"sudo make deps\" một lần trong thư mục mã nguồn Varnoke (xem README) "
                "để cài nó.");
  EXPECT_EQ(read_file(hosts), "127.0.0.1 localhost\r\n");
  EXPECT_FALSE(fs::exists(data / "vhosts.json"));
  EXPECT_FALSE(fs::exists(data / "httpd-vhosts.conf"));
}

// The Apache file cannot be written (a link into a folder we may not write):
// the list written before it is put back and the hosts file never touched.
TEST(VhostsServed, FailedApacheFileWritePutsTheListBack) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  HostsSync s;
  const fs::path hosts = s.root / "hosts";
  write_file(hosts, "127.0.0.1 localhost\n");
  const fs::path& data = s.data;
  write_file(data / "vhosts.json", "[]");
  const fs::path locked = s.root / "locked";
  write_file(locked / "httpd-vhosts.conf", "# old\n");
  fs::create_symlink(locked / "httpd-vhosts.conf", data / "httpd-vhosts.conf");
  fs::permissions(locked, fs::perms(0555));
  const Json answer = s.sync(hosts);
  fs::permissions(locked, fs::perms(0755));
  EXPECT_EQ(answer["error"].get<std::string>().rfind("Lỗi ghi Apache config: ", 0), 0u)
      << answer.dump();
  EXPECT_EQ(read_file(data / "vhosts.json"), "[]");
  EXPECT_EQ(read_file(locked / "httpd-vhosts.conf"), "# old\n");
  EXPECT_EQ(read_file(hosts), "127.0.0.1 localhost\n");
}

// A hosts file we may write in a folder we may not (a user given /etc/hosts):
// written in place, whole, a longer old text cut to the new length.
TEST(VhostsServed, HostsFileInAFolderWeMayNotWriteIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  HostsSync s;
  const fs::path hosts = s.root / "etc/hosts";
  const std::string foreign = "127.0.0.1 localhost\n";
  write_file(hosts, foreign + "# === VARNOKE VHOSTS ===\n127.0.0.1 " + std::string(300, 'o') +
                        ".test\n# === END VARNOKE VHOSTS ===\n");
  auto inode_of = [](const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t inode = inode_of(hosts);
  fs::permissions(hosts.parent_path(), fs::perms(0555));
  const Json answer = s.sync(hosts);
  fs::permissions(hosts.parent_path(), fs::perms(0755));
  EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
  EXPECT_EQ(read_file(hosts), foreign +
                                  "# === VARNOKE VHOSTS ===\n127.0.0.1 a.test\n"
                                  "# === END VARNOKE VHOSTS ===\n");
  EXPECT_EQ(inode_of(hosts), inode);
}

}  // namespace
}  // namespace varnoke::test
