// The Apache part of scripts/provision: the tree it lays out, and a config
// that Apache accepts both as written and after the program's rewrite.
#include <grp.h>
#include <pwd.h>

#include <gtest/gtest.h>

#include <regex>

#include "apache/httpd_conf.h"
#include "platform/layout.h"
#include "platform/process.h"
#include "support/test_install.h"

namespace varnoke::test {
namespace {

namespace fs = std::filesystem;

// Returns the value on the first line that begins with `directive`, without surrounding quotes, or
// "" if there is no such line. `User www-data` gives www-data, from group 2, as group 1 is the
// start of the line. `directive` goes into the pattern unescaped, so it must hold no regex special
// characters.
std::string value_of(const std::string& conf, const std::string& directive) {
  std::smatch m;
  std::regex line("(^|\n)" + directive + " \"?([^\"\n]*)\"?\n");
  return std::regex_search(conf, m, line) ? m[2].str() : "";
}

TEST(ProvisionApache, TreeAndConfigApacheAccepts) {
  TestInstall site{"varnoke-provision-apache"};
  // These paths are references into `site`, which therefore has to outlive their use here and in
  // the lambdas.
  const fs::path& root = site.root.path();
  const fs::path &install = site.install, &data = site.data;
  const fs::path apache = site.apache_dir();
  // Used twice with the same folders: once to build the tree, and at the end to show that a second
  // run keeps the configuration.
  auto provision = [&] {
    platform::Command c{(source_dir() / "scripts/provision").string(),
                        {"--install-dir", install.string(), "--data-dir", data.string()}};
    c.env.set("HOME", site.home.string());
    auto done = platform::run(c);
    ASSERT_TRUE(done.ok() && done->success()) << (done.ok() ? done->out + done->err : done.error());
  };
  provision();

  EXPECT_EQ(fs::read_symlink(apache / "bin/httpd"), "/usr/sbin/apache2");
  size_t modules = 0;
  for (const auto& e : fs::directory_iterator(apache / "modules")) {
    // is_symlink looks at the entry itself while exists follows it, so a link whose target is gone
    // fails.
    EXPECT_TRUE(e.is_symlink() && fs::exists(e.path())) << e.path();
    // rfind with position 0 is a prefix test: a PHP module must not be among the provisioned
    // Apache modules.
    EXPECT_EQ(e.path().filename().string().rfind("libphp", 0), std::string::npos) << e.path();
    ++modules;
  }
  EXPECT_GT(modules, 10u);
  for (const char* name : {"mod_cgi.so", "mod_cgid.so", "mod_actions.so", "mod_rewrite.so",
                           "mod_vhost_alias.so", "mod_mpm_prefork.so"}) {
    EXPECT_TRUE(fs::exists(apache / "modules" / name)) << name;
  }
  for (const char* dir : {"logs", "htdocs", "cgi-bin"}) EXPECT_TRUE(fs::is_directory(apache / dir));
  EXPECT_TRUE(fs::exists(apache / "conf/mime.types"));

  const fs::path conf_path = apache / "conf/httpd.conf";
  const std::string conf = read_file(conf_path);
  EXPECT_EQ(value_of(conf, "Define SRVROOT"), fs::canonical(apache).string());
  // getpwnam and getgrnam return null for a name the system does not know, so both directives must
  // name an existing account and group.
  EXPECT_NE(getpwnam(value_of(conf, "User").c_str()), nullptr) << conf;
  EXPECT_NE(getgrnam(value_of(conf, "Group").c_str()), nullptr) << conf;

  // With -t Apache parses the configuration, reports errors and exits without serving.
  auto syntax = [&] {
    auto done = platform::run(platform::Command{
        (apache / "bin/httpd").string(), {"-t", "-d", apache.string(), "-f", conf_path.string()}});
    EXPECT_TRUE(done.ok() && done->success()) << (done.ok() ? done->err : done.error());
  };
  syntax();

  // After the rewrite (which loads the provisioned PHP module) too.
  std::string version;
  // The folder name is the full version, for example 8.2.7. If there are several folders, the one
  // visited last is used.
  for (const auto& e : fs::directory_iterator(platform::layout::php_root(data))) {
    version = e.path().filename();
  }
  ASSERT_TRUE(
      apache::patch_httpd_conf({conf_path, apache, (root / "www").string(), 18099, version, data})
          .ok());
  write_file(data / "httpd-vhosts.conf", "# none yet\n");
  fs::create_directories(root / "www");
  syntax();

  // Provisioning again leaves the (now rewritten) file alone.
  const std::string rewritten = read_file(conf_path);
  provision();
  EXPECT_EQ(read_file(conf_path), rewritten);
}

}  // namespace
}  // namespace varnoke::test
