/*
 * Builds the paths of the PHP and Apache folders by joining names only, without looking at the
 * disk. With /d as data folder, version 8.2.0 leads to /d/binaries/php-win/8.2.0/etc/php.ini. It
 * also turns paths into text, plain or escaped between double quotes.
 */
#include "php/php_tree.h"

#include <cstdio>

#include "base/context.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace varnoke::php::php_tree {

fs::path php_root(const fs::path& data_dir) {
  return data_dir / "binaries" / "php-win";
}

fs::path version_dir(const fs::path& data_dir, std::string_view version) {
  return php_root(data_dir) / fs::path(std::string(version));
}

fs::path php_ini_path(const fs::path& data_dir, std::string_view version) {
  return version_dir(data_dir, version) / "etc" / "php.ini";
}

fs::path apache_modules_dir(const fs::path& data_dir) {
  return data_dir / "binaries" / "apache-win" / "modules";
}

Result<fs::path> data_dir_uncreated(const base::Context& app) {
  auto dir = app.app_data_dir();
  if (!dir) return make_error("Cannot resolve app_data_dir");
  return *dir;
}

std::string path_text(const fs::path& path) {
  return base::utf8_lossy(path.native());
}

std::string quoted(const fs::path& path) {
  return quoted_text(path_text(path));
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace varnoke::php::php_tree
