#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnoke::test {

// Debian's PHP 8.2 as the fixtures use it.
std::filesystem::path debian_php_ini_template();        // the development php.ini
std::filesystem::path debian_php_extension_dir();       // the folder of the extension libraries
std::vector<std::string> debian_php_extension_names();  // its *.so files without ".so", sorted

// A PHP version folder in `data_dir` as a provisioned machine has it:
// binaries/php-win/<version> with etc/php.ini copied from Debian's
// development php.ini, ext/ holding links to Debian's extension libraries
// and php-cgi linking to Debian's php-cgi.
struct PhpVersionFixture {
  std::filesystem::path dir;
  std::filesystem::path ini;
  std::filesystem::path ext;
  std::filesystem::path php_cgi;
};
PhpVersionFixture make_php_version(const std::filesystem::path& data_dir,
                                   const std::string& version);

}  // namespace varnoke::test
