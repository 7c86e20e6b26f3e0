#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where everything lives in the install folder and the data folder. The
// folder names keep the Windows program's words so both trees look alike;
// no other module spells them.
namespace varnoke::platform::layout {

namespace fs = std::filesystem;

inline constexpr const char* kBinaries = "binaries";
inline constexpr const char* kMysqlVersions = "binaries/mysql-win";
inline constexpr const char* kPostgresqlVersions = "binaries/postgresql-win";

// Install folder: Apache and cloudflared ship with the program.
inline fs::path apache_dir(const fs::path& install) {
  return install / kBinaries / "apache-win";
}
inline fs::path cloudflared_dir(const fs::path& install) {
  return install / kBinaries / "cloudflared-win";
}

// Data folder: the PHP versions, each with its own etc/php.ini, and their
// Apache module files.
inline fs::path php_root(const fs::path& data) {
  return data / kBinaries / "php-win";
}
inline fs::path php_version_dir(const fs::path& data, std::string_view version) {
  return php_root(data) / fs::path(std::string(version));
}
inline fs::path php_ini(const fs::path& data, std::string_view version) {
  return php_version_dir(data, version) / "etc" / "php.ini";
}
// The modules a PHP for Windows has compiled in, which a Linux PHP loads from
// libraries: php.ini loads them before every other extension (some
// extensions need them first), and they are no extensions of the PHP
// manager: always loaded, never switched.
inline fs::path php_builtin_dir(const fs::path& data, std::string_view version) {
  return php_version_dir(data, version) / "builtin";
}
inline fs::path apache_modules_dir(const fs::path& data) {
  return data / kBinaries / "apache-win" / "modules";
}

// Where downloads are unpacked until they are complete (staging folders).
inline fs::path download_staging_dir(const fs::path& data) {
  return data / kBinaries / ".partial";
}
// Where a whole MySQL data folder is copied until it is complete, beside the
// data folders it replaces.
inline fs::path data_folder_staging_dir(const fs::path& data) {
  return data / ".partial";
}
// Where a migrated database is copied until it is complete, inside the MySQL
// data folder it goes to. MySQL and MariaDB list no folder whose name starts
// with "#sql" (their prefix for temporary tables), and no SQL name reaches it.
inline fs::path database_staging_dir(const fs::path& mysql_data) {
  return mysql_data / "#sql-varnoke-partial";
}

// The database servers' version folders (data folder, or the install folder
// for versions shipped with the program).
inline fs::path mysql_versions_dir(const fs::path& root) {
  return root / kMysqlVersions;
}
inline fs::path postgresql_versions_dir(const fs::path& root) {
  return root / kPostgresqlVersions;
}

}  // namespace varnoke::platform::layout
