#pragma once

#include <filesystem>
#include <string>

namespace varnoke::test {

// A PHP version folder as scripts/provision lays it out from Debian's PHP:
// etc/php.ini from the development template (extension_dir pointing at ext),
// ext/ with links to Debian's extension libraries, php-cgi linking to
// Debian's, and the version's Apache module file in the data folder.
struct PhpVersionFixture {
  std::string version;  // the full Debian version, e.g. 8.2.36
  std::filesystem::path dir;
  std::filesystem::path ini;
  std::filesystem::path ext;
  std::filesystem::path php_cgi;
};

// Runs scripts/provision for the data folder `data_dir` (and the install
// folder `install_dir`) and answers the PHP version it made. Fails the test
// when provisioning fails or makes no PHP version.
PhpVersionFixture provision_php(const std::filesystem::path& data_dir,
                                const std::filesystem::path& install_dir);

}  // namespace varnoke::test
