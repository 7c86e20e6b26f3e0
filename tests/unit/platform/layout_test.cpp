// The on-disk names of the program's trees. Folders that users and earlier
// versions already hold rely on them, so they never change: every other test
// reaches these folders through platform/layout.h and the test installation.
#include "platform/layout.h"

#include <gtest/gtest.h>

#include "support/invoker.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

namespace layout = platform::layout;

TEST(Layout, OnDiskNamesStayAsStoredFoldersHaveThem) {
  const fs::path install = "/opt/varnoke", data = "/home/u/.local/share/app";
  const struct {
    fs::path made;
    const char* expected;
  } cases[] = {
      {layout::apache_dir(install), "/opt/varnoke/binaries/apache-win"},
      {layout::cloudflared_dir(install), "/opt/varnoke/binaries/cloudflared-win"},
      {layout::php_root(data), "/home/u/.local/share/app/binaries/php-win"},
      {layout::php_version_dir(data, "8.2.0"), "/home/u/.local/share/app/binaries/php-win/8.2.0"},
      {layout::php_ini(data, "8.2.0"),
       "/home/u/.local/share/app/binaries/php-win/8.2.0/etc/php.ini"},
      {layout::php_builtin_dir(data, "8.2.0"),
       "/home/u/.local/share/app/binaries/php-win/8.2.0/builtin"},
      {layout::apache_modules_dir(data), "/home/u/.local/share/app/binaries/apache-win/modules"},
      {layout::mysql_versions_dir(data), "/home/u/.local/share/app/binaries/mysql-win"},
      {layout::postgresql_versions_dir(install), "/opt/varnoke/binaries/postgresql-win"},
      {app_data_dir("/home/u/.local/share"), "/home/u/.local/share/com.selvarnic219.varnoke"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made.string(), c.expected);
}

}  // namespace
}  // namespace varnoke::test
