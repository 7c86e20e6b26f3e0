/*
 * Lays out one isolated installation under a temporary root and hands its paths to runners through
 * Invoker::Options. The path helpers ask platform::layout, so tests look where the layout
 * functions point.
 */
#include "support/test_install.h"

#include "platform/layout.h"

namespace fs = std::filesystem;

namespace varnoke::test {

// Members initialise in the order the header declares them, so root must stay first and data_home
// before data. The body creates only the install and home folders.
TestInstall::TestInstall(const std::string& prefix)
    : root(prefix),
      install(root.path() / "install"),
      home(root.path() / "home"),
      data_home(root.path() / "data"),
      data(app_data_dir(data_home)),
      hosts(root.path() / "hosts") {
  fs::create_directories(install);
  fs::create_directories(home);
}

Invoker::Options TestInstall::options(std::map<std::string, std::string> env) const {
  Invoker::Options o;
  o.install_dir = install;
  o.home = home;
  o.data_home = data_home;
  o.hosts_file = hosts;
  o.env = std::move(env);
  return o;
}

std::unique_ptr<Invoker> TestInstall::runner(std::map<std::string, std::string> env) const {
  return std::make_unique<Invoker>(options(std::move(env)));
}

fs::path TestInstall::apache_dir() const {
  return platform::layout::apache_dir(install);
}

fs::path TestInstall::php_dir(const std::string& version) const {
  return platform::layout::php_version_dir(data, version);
}

// PHP versions live under the data folder, unlike Apache, which is under the install folder.
fs::path TestInstall::add_php_version(const std::string& version) const {
  fs::path dir = php_dir(version);
  fs::create_directories(dir);
  return dir;
}

PhpVersionFixture TestInstall::provision() const {
  return provision_php(data, install);
}

}  // namespace varnoke::test
