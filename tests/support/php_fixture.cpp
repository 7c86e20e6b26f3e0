#include "support/php_fixture.h"

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

namespace varnoke::test {

fs::path debian_php_ini_template() {
  return "/usr/lib/php/8.2/php.ini-development";
}

fs::path debian_php_extension_dir() {
  // /usr/lib/php/<API number>: the one numbered folder holding libraries.
  for (const auto& entry : fs::directory_iterator("/usr/lib/php")) {
    const std::string name = entry.path().filename();
    if (entry.is_directory() && !name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return entry.path();
    }
  }
  throw std::runtime_error("no PHP extension folder under /usr/lib/php");
}

std::vector<std::string> debian_php_extension_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(debian_php_extension_dir())) {
    if (entry.path().extension() == ".so") names.push_back(entry.path().stem());
  }
  std::sort(names.begin(), names.end());
  return names;
}

PhpVersionFixture make_php_version(const fs::path& data_dir, const std::string& version) {
  PhpVersionFixture v;
  v.dir = data_dir / "binaries" / "php-win" / version;
  v.ini = v.dir / "etc" / "php.ini";
  v.ext = v.dir / "ext";
  v.php_cgi = v.dir / "php-cgi";
  fs::create_directories(v.ini.parent_path());
  fs::create_directories(v.ext);
  fs::copy_file(debian_php_ini_template(), v.ini);
  fs::permissions(v.ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  for (const auto& name : debian_php_extension_names()) {
    fs::create_symlink(debian_php_extension_dir() / (name + ".so"), v.ext / (name + ".so"));
  }
  fs::create_symlink("/usr/bin/php-cgi8.2", v.php_cgi);
  return v;
}

}  // namespace varnoke::test
