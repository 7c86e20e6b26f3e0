#pragma once

// The MySQL service: installed versions, each major's data folder with its
// option file my.ini, and the start of a server with its readiness probe.
// On Debian "MySQL" is MariaDB; a version whose bin/ holds mariadb-install-db
// is initialised with it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace varnoke::db_servers {

// The data folder of a version: <data>/mysql_data for 5.x, else
// <data>/mysql_data_{major}.
std::filesystem::path mysql_data_dir(const std::filesystem::path& app_data_dir,
                                     std::string_view version);

// The option file a version starts from, its data folder created first (a
// failure to create it shows at the file's own use).
std::filesystem::path ensure_mysql_config_path(const std::filesystem::path& app_data_dir,
                                               std::string_view version);

// The my.ini written for a version that has none: the 8.0 text when the
// version begins with '8', the 5.7 text otherwise.
std::string_view mysql_config_template(std::string_view version);

// Commands.
std::vector<std::string> get_mysql_versions(base::Context& app);
Result<std::string> get_mysql_config(base::Context& app, const std::string& version);
Result<std::string> save_mysql_config(base::Context& app, const std::string& version,
                                      const std::string& content);
Result<std::string> start_mysql(base::Context& app, const std::string& version, uint16_t port);

}  // namespace varnoke::db_servers
