/*
 * Keeps MySQL's my.ini files under the app data folder, each in a folder named from its version,
 * and lists the version folders. Reading the settings writes a template first when the file is
 * missing; saving puts the caller's text in the file. Both check the version name before a path is
 * built from it, since building the path already creates a folder.
 */
#include "services/mysql_service.h"

#include <ctime>
#include <fstream>

#include "core/app.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "services/server_versions.h"

namespace fs = std::filesystem;

namespace varnoke::services {
namespace {

constexpr std::string_view kMysql57Template =
    "[mysqld]\n"
    "# MySQL 5.7 Configuration\n"
    "port=3306\n"
    "bind-address=127.0.0.1\n"
    "\n"
    "# Optimized settings\n"
    "innodb_buffer_pool_size=128M\n"
    "innodb_log_file_size=64M\n"
    "innodb_flush_log_at_trx_commit=2\n"
    "max_allowed_packet=32M\n";

constexpr std::string_view kMysql80Template =
    "[mysqld]\n"
    "# MySQL 8.0 Configuration\n"
    "port=3306\n"
    "bind-address=127.0.0.1\n"
    "\n"
    "# Optimized settings\n"
    "innodb_buffer_pool_size=256M\n"
    "innodb_log_file_size=128M\n"
    "innodb_flush_log_at_trx_commit=2\n"
    "performance_schema=OFF\n"
    "max_allowed_packet=64M\n"
    "character-set-server=utf8mb4\n"
    "collation-server=utf8mb4_unicode_ci\n";

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  // `n` is 19 for a four-digit year, the terminator not counted.
  return std::string(text, n);
}

}  // namespace

fs::path mysql_data_dir(const fs::path& app_data_dir, std::string_view version) {
  return app_data_dir / mysql_data_dir_name(version);
}

fs::path mysql_config_path(const fs::path& app_data_dir, std::string_view version) {
  const fs::path dir = mysql_data_dir(app_data_dir, version);
  (void)create_folder(dir);
  return dir / "my.ini";
}

std::string_view mysql_config_template(std::string_view version) {
  // The first character alone decides: "8.4.0" gets the 8.0 template, "5.7.44" and "9.1" the 5.7
  // one. The empty test comes first because front() needs a character.
  return !version.empty() && version.front() == '8' ? kMysql80Template : kMysql57Template;
}

void append_debug_log(const fs::path& file, std::string_view message) {
  {
    // The inner block closes the file, and so flushes the line, before the message goes to the
    // log; when the file cannot be opened, the log still gets it.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (out) out << '[' << local_time_stamp() << "] " << message << '\n';
  }
  log::line("DEBUG: " + std::string(message));
}

std::vector<std::string> get_mysql_versions(core::App& app) {
  return list_version_folders(core::resolve_app_data_dir(app) / kMysqlVersionsFolder);
}

Result<std::string> get_mysql_config(core::App& app, const std::string& version) {
  if (!is_plain_version_name(version)) return invalid_version_error(version);
  const fs::path file = mysql_config_path(core::resolve_app_data_dir(app), version);
  // An existing file is left as it is, so the template does not overwrite saved settings.
  if (!entry_exists(file)) {
    if (auto written = write_text_file(file, mysql_config_template(version)); !written) {
      return make_error(written.error());
    }
  }
  return read_text_file(file);
}

Result<std::string> save_mysql_config(core::App& app, const std::string& version,
                                      const std::string& content) {
  if (!is_plain_version_name(version)) return invalid_version_error(version);
  const fs::path file = mysql_config_path(core::resolve_app_data_dir(app), version);
  if (auto written = write_text_file(file, content); !written) return make_error(written.error());
  return std::string("Lưu cấu hình thành công");
}

}  // namespace varnoke::services
