/*
 * Finds, reads and writes the postgresql.conf of a version inside the application data folder.
 * Reading and saving first check the version name, because it becomes part of a path, and then ask
 * for the file's path, which also prepares the folder. A first read writes the built-in template
 * to disk and returns what the file then holds.
 */
#include "services/postgresql_service.h"

#include "core/app.h"
#include "core/data_dir.h"
#include "services/server_versions.h"

namespace fs = std::filesystem;

namespace varnoke::services {
namespace {

constexpr std::string_view kPostgresqlTemplate =
    "# PostgreSQL Configuration\n"
    "listen_addresses = '*'\n"
    "port = 5432\n"
    "max_connections = 100\n"
    "shared_buffers = 128MB\n"
    "dynamic_shared_memory_type = posix\n"
    "log_timezone = 'UTC'\n"
    "datestyle = 'iso, mdy'\n"
    "timezone = 'UTC'\n";

}  // namespace

fs::path postgresql_data_dir(const fs::path& app_data_dir, std::string_view version) {
  return app_data_dir / postgresql_data_dir_name(version);
}

// Asking for the path also tries to create its folder. The result of that attempt is dropped, so a
// failure shows up in the read or write that follows.
fs::path postgresql_config_path(const fs::path& app_data_dir, std::string_view version) {
  const fs::path dir = postgresql_data_dir(app_data_dir, version);
  (void)create_folder(dir);
  return dir / "postgresql.conf";
}

std::string_view postgresql_config_template() {
  return kPostgresqlTemplate;
}

std::vector<std::string> get_postgresql_versions(core::App& app) {
  return list_version_folders(core::resolve_app_data_dir(app) / kPostgresqlVersionsFolder);
}

// The template is written when nothing exists at the path, so an edited or even an empty file is
// read back as it stands.
Result<std::string> get_postgresql_config(core::App& app, const std::string& version) {
  if (!is_plain_version_name(version)) return invalid_version_error(version);
  const fs::path file = postgresql_config_path(core::resolve_app_data_dir(app), version);
  if (!entry_exists(file)) {
    if (auto written = write_text_file(file, kPostgresqlTemplate); !written) {
      return make_error(written.error());
    }
  }
  return read_text_file(file);
}

// On success the answer is a message for the user, not the saved text.
Result<std::string> save_postgresql_config(core::App& app, const std::string& version,
                                           const std::string& content) {
  if (!is_plain_version_name(version)) return invalid_version_error(version);
  const fs::path file = postgresql_config_path(core::resolve_app_data_dir(app), version);
  if (auto written = write_text_file(file, content); !written) return make_error(written.error());
  return std::string("Lưu cấu hình thành công");
}

}  // namespace varnoke::services
