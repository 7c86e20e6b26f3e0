// Versions downloaded from the stand-in update service run for real: a PHP
// archive zipped by Debian's zip from the provisioned PHP (links resolved) is
// served by Apache through its module and through a pinned site's php-cgi; a
// MariaDB archive made by bsdtar, its bin/mysqld a link to the server, is
// initialised and started by start_mysql; a PostgreSQL archive with zstd and
// bzip2 entries holds programs that run.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/constants.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "support/http.h"
#include "support/invoker.h"
#include "support/temp_dir.h"
#include "support/test_install.h"
#include "support/update_service.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace varnoke::test {
namespace {

constexpr uint16_t kApachePort = 18110;
constexpr uint16_t kMysqlPort = 13320;
// Names the stand-in offers; the downloaded copies sit beside the provisioned
// versions under these names.
constexpr const char* kPhpVersion = "8.2.99";
constexpr const char* kMysqlVersion = "10.11.99";
constexpr const char* kPostgresqlVersion = "15.99";

void run(const std::string& command) {
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// A folder of links that a packer turns into real files.
void link(const fs::path& target, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(fs::canonical(target), at);
}

// The version folder provisioning made in `versions` (empty when none).
fs::path provisioned_version(const fs::path& versions) {
  fs::path found;
  for (const auto& entry : fs::directory_iterator(versions)) found = entry.path();
  return found;
}

struct Stack {
  TestInstall site{"vi"};  // short: MariaDB's socket path must fit
  TempDir fixtures{"vi-updates"};
  TempDir packing{"vi-pack"};
  std::string provisioned_php = site.provision().version;
  UpdateServiceStandIn service{fixtures.path()};

  ~Stack() {
    for (const char* image : {platform::kHttpdProgram, platform::kPhpCgiProgram,
                              platform::kMysqldProgram, platform::kMariadbdProgram}) {
      (void)platform::kill_by_image(image, {site.install, site.data});
    }
  }
  std::unique_ptr<Invoker> runner() { return site.runner({{"VARNOKE_UPDATE_URL", service.url()}}); }
  std::string archive_url(const std::string& name) { return service.url() + "/" + name; }
};

TEST(InstalledDownloads, PhpFromTheUpdateServiceServesThroughApache) {
  Stack s;
  // The provisioned PHP, packed as a release: programs, extensions,
  // templates, and Apache's module in modules/.
  const fs::path provisioned = s.site.php_dir(s.provisioned_php);
  const fs::path tree = s.packing / kPhpVersion;
  for (const char* name : {"php-cgi", "php", "php.ini-development", "php.ini-production"}) {
    if (fs::exists(provisioned / name)) link(provisioned / name, tree / name);
  }
  for (const auto& ext : fs::directory_iterator(provisioned / "ext")) {
    link(ext.path(), tree / "ext" / ext.path().filename());
  }
  const fs::path modules = platform::layout::apache_modules_dir(s.site.data);
  for (const auto& module : fs::directory_iterator(modules)) {
    const std::string name = module.path().filename().string();
    const std::string prefix = "php" + s.provisioned_php + "_";
    if (name.rfind(prefix, 0) == 0)
      link(module.path(), tree / "modules" / name.substr(prefix.size()));
  }
  fs::create_directories(s.fixtures / "files/php/linux");
  run("cd '" + s.packing.path().string() + "' && zip -r -q '" +
      (s.fixtures / "files/php/linux").string() + "/" + kPhpVersion + ".zip' " + kPhpVersion);

  auto runner = s.runner();
  EXPECT_EQ(runner->value("download_php_version", {{"version", kPhpVersion}}),
            std::string("Đã cài đặt thành công PHP ") + kPhpVersion + "!");
  const fs::path dir = s.site.php_dir(kPhpVersion);
  EXPECT_FALSE(fs::is_symlink(dir / "php-cgi"));

  const std::string page =
      "<?php echo PHP_SAPI, '|', php_ini_loaded_file(), '|', "
      "var_export(php_ini_scanned_files(), true);";
  write_file(s.site.root / "www/index.php", page);
  write_file(s.site.root / "pinned/index.php", page);
  const Json vhosts = Json::array({{{"id", "1"},
                                    {"hostname", "pinned.test"},
                                    {"path", (s.site.root / "pinned").string()},
                                    {"active", true},
                                    {"php_version", kPhpVersion}}});
  runner->value("sync_vhosts", {{"vhosts", vhosts},
                                {"port", kApachePort},
                                {"documentRoot", (s.site.root / "www").string()}});
  runner->value("start_apache", {{"documentRoot", (s.site.root / "www").string()},
                                 {"port", kApachePort},
                                 {"phpVersion", kPhpVersion}});
  const fs::path start_log = s.site.apache_dir() / "logs/apache_startup.log";
  auto plain = http_get_when_up(kApachePort, "/", "localhost");
  ASSERT_TRUE(plain.has_value()) << read_file(start_log);
  EXPECT_EQ(plain->body, "apache2handler|" + (dir / "etc/php.ini").string() + "|false");
  auto pinned = http_get(kApachePort, "/", "pinned.test");
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->body, "cgi-fcgi|" + (dir / "etc/php.ini").string() + "|false")
      << read_file(s.site.apache_dir() / "logs/error_log");
  runner->value("stop_service", {{"serviceId", "apache"}});
}

TEST(InstalledDownloads, MariadbFromTheUpdateServiceStarts) {
  Stack s;
  // What the server and its initialiser need, packed by bsdtar following links.
  const fs::path provisioned =
      provisioned_version(platform::layout::mysql_versions_dir(s.site.data));
  ASSERT_FALSE(provisioned.empty());
  // As a Linux release ships it: the server under its own name, and
  // bin/mysqld a relative link to it, kept as a link in the archive.
  const fs::path tree = s.packing / ("mariadb-" + std::string(kMysqlVersion) + "-linux");
  for (const char* name : {"bin/mariadb-install-db", "bin/my_print_defaults", "bin/resolveip",
                           "sbin/mariadbd", "share/mysql"}) {
    fs::create_directories((tree / name).parent_path());
    run("cp -rL '" + (provisioned / name).string() + "' '" + (tree / name).string() + "'");
  }
  fs::create_symlink("../sbin/mariadbd", tree / "bin/mysqld");
  run("cd '" + s.packing.path().string() + "' && bsdtar --format zip -cf '" +
      (s.fixtures / "files/mariadb.zip").string() + "' " + tree.filename().string());

  auto runner = s.runner();
  EXPECT_EQ(runner->value("download_mysql_version",
                          {{"version", kMysqlVersion}, {"url", s.archive_url("mariadb.zip")}}),
            std::string("Tải MySQL ") + kMysqlVersion + " thành công!");
  const fs::path dir = platform::layout::mysql_versions_dir(s.site.data) / kMysqlVersion;
  EXPECT_EQ(fs::read_symlink(dir / "bin/mysqld"), "../sbin/mariadbd");

  const std::string started =
      runner->value("start_mysql", {{"version", kMysqlVersion}, {"port", kMysqlPort}});
  EXPECT_NE(started.find("PID: "), std::string::npos) << started;
  EXPECT_TRUE(platform::tcp_port_accepts("127.0.0.1", kMysqlPort, 500ms));
  EXPECT_TRUE(fs::is_directory(s.site.data / "mysql_data_10/mysql"));
  runner->value("stop_service", {{"serviceId", "mysql"}});
}

TEST(InstalledDownloads, PostgresqlProgramsWithZstdAndBzip2Entries) {
  Stack s;
  const fs::path provisioned =
      provisioned_version(platform::layout::postgresql_versions_dir(s.site.data));
  ASSERT_FALSE(provisioned.empty());
  std::vector<ZipFixtureEntry> entries;
  for (const auto& [name, method] :
       {std::pair{"postgres", 93}, std::pair{"initdb", 12}, std::pair{"pg_ctl", 8}}) {
    entries.push_back(unix_file("pgsql/bin/" + std::string(name),
                                read_file(fs::canonical(provisioned / "bin" / name)), true,
                                static_cast<uint16_t>(method)));
  }
  s.service.put("pg.zip", make_zip(entries));
  auto runner = s.runner();
  EXPECT_EQ(runner->value("download_postgresql_version",
                          {{"version", kPostgresqlVersion}, {"url", s.archive_url("pg.zip")}}),
            std::string("Tải PostgreSQL ") + kPostgresqlVersion + " thành công!");
  const fs::path bin =
      platform::layout::postgresql_versions_dir(s.site.data) / kPostgresqlVersion / "bin";
  for (const char* name : {"postgres", "initdb"}) {
    platform::Command command;
    command.program = (bin / name).string();
    command.args = {"--version"};
    auto ran = platform::run(command, {.timeout = 20s});
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->err;
    EXPECT_NE(ran->out.find("(PostgreSQL) 15"), std::string::npos) << ran->out;
  }
}

}  // namespace
}  // namespace varnoke::test
