#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/invoker.h"
#include "support/php_fixture.h"
#include "support/temp_dir.h"

namespace varnoke::test {

// One installation of the program for a test, apart from the machine's own:
// a temporary root holding the install folder, the home, the data home (with
// the application data folder inside it) and the hosts file. Runners started
// from it see exactly these folders.
class TestInstall {
 public:
  explicit TestInstall(const std::string& prefix = "varnoke-install");

  TempDir root;
  const std::filesystem::path install;    // <root>/install
  const std::filesystem::path home;       // <root>/home
  const std::filesystem::path data_home;  // <root>/data (XDG_DATA_HOME)
  const std::filesystem::path data;       // <root>/data/com.selvarnic219.varnoke
  const std::filesystem::path hosts;      // <root>/hosts

  // Runner options for this installation; `env` adds variables ("" unsets).
  Invoker::Options options(std::map<std::string, std::string> env = {}) const;
  std::unique_ptr<Invoker> runner(std::map<std::string, std::string> env = {}) const;

  // The trees the program keeps (see platform/layout.h).
  std::filesystem::path apache_dir() const;
  std::filesystem::path php_dir(const std::string& version) const;

  // An empty PHP version folder (enough for listings and php.ini edits).
  std::filesystem::path add_php_version(const std::string& version) const;
  // The local stack from Debian's packages, as scripts/provision lays it out;
  // answers the PHP version it made.
  PhpVersionFixture provision() const;
};

}  // namespace varnoke::test
