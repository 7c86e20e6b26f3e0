/*
 * Derives folder names and an error text from a version by cutting the string, without checking
 * that it is well formed.
 */
#include "db_servers/version_names.h"

#include "base/text.h"

namespace varnoke::db_servers {

std::string version_major(std::string_view version) {
  // Without a dot, find gives npos and substr takes everything: "8.0.36" gives "8", "17" stays
  // "17".
  return std::string(version.substr(0, version.find('.')));
}

std::string mysql_data_dir_name(std::string_view version) {
  const std::string major = version_major(version);
  return major == "5" ? std::string("mysql_data") : "mysql_data_" + major;
}

std::string postgresql_data_dir_name(std::string_view version) {
  return "postgresql_data_" + version_major(version);
}

Error invalid_version_error(std::string_view version) {
  return make_error("Phiên bản không hợp lệ: " + base::shortened(version));
}

}  // namespace varnoke::db_servers
