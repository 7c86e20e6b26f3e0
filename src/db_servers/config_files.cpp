/*
 * Reads and replaces the configuration file of a server version, with ConfigKind supplying the
 * path and the default text. Both functions check the version, obtain the data folder and only
 * then touch the file, returning the first error they meet.
 */
#include "db_servers/config_files.h"

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/version_name.h"
#include "db_servers/version_names.h"

namespace fs = std::filesystem;

namespace varnoke::db_servers {

Result<std::string> read_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version) {
  // The version helps to form the file's path, so a name that is not plain is refused before
  // anything is created.
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  const fs::path file = kind.path(*data, version);
  // The default text is written only when no file exists, so an edited file keeps its content.
  if (!base::exists(file)) {
    if (auto written = base::write_file_atomic(file, kind.default_text(version)); !written) {
      return written.take_error();
    }
  }
  return base::read_utf8_text(file);
}

Result<std::string> save_server_config(base::Context& app, const ConfigKind& kind,
                                       const std::string& version, const std::string& content) {
  if (!base::is_plain_version_name(version)) return invalid_version_error(version);
  auto data = app.ensure_data_dir();
  if (!data) return data.take_error();
  if (auto written = base::write_file_atomic(kind.path(*data, version), content); !written) {
    return written.take_error();
  }
  return std::string("Lưu cấu hình thành công");
}

}  // namespace varnoke::db_servers
